// The declarations must turn a page's mistakes into compiler errors, under the options the
// typed example is checked with (tsconfig.example.json): each case is a small page, and the
// compiler must stop it with the error given, at the line marked.
import assert from "node:assert/strict";
import { test } from "node:test";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const ts = createRequire(import.meta.url)(process.env.PLIVET_TYPESCRIPT);
const configPath = fileURLToPath(new URL("tsconfig.example.json", import.meta.url));
const declarations = fileURLToPath(new URL("../../docs/page-api.d.ts", import.meta.url));

const { config } = ts.readConfigFile(configPath, ts.sys.readFile);
const { options } = ts.parseJsonConfigFileContent(config, ts.sys, fileURLToPath(new URL(".", import.meta.url)));
// The libraries and the declarations themselves are checked by the example's own run.
options.skipLibCheck = true;

// The libraries and declarations, parsed once for every case.
const parsed = new Map();

// The diagnostics of a page, [line of the page, code, text]; the page starts with `api`.
function check(body) {
  const name = "/page/case.ts";
  const text = `const api = window.__PLIVET__!;\nexport async function page(): Promise<void> {\n${body}\n}\n`;
  const host = ts.createCompilerHost(options);
  const readFile = host.readFile;
  host.fileExists = (file) => file === name || ts.sys.fileExists(file);
  host.readFile = (file) => (file === name ? text : readFile(file));
  const getSourceFile = host.getSourceFile;
  host.getSourceFile = (file, version) => {
    if (file === name) return ts.createSourceFile(file, text, version);
    if (!parsed.has(file)) parsed.set(file, getSourceFile(file, version));
    return parsed.get(file);
  };
  const program = ts.createProgram([declarations, name], options, host);
  return ts.getPreEmitDiagnostics(program).map((d) => {
    const where = d.file ? `${d.file.fileName}:${d.file.getLineAndCharacterOfPosition(d.start).line - 1}` : "";
    return [where, d.code, ts.flattenDiagnosticMessageText(d.messageText, " ")];
  });
}

// [what the page gets wrong, the page's body (its first line is line 1), the error's code and
// a part of its text]
const mistakes = [
  ["a command name misspelt", `await api.core.invoke("read_txt_file", { path: "a.md" });`,
    2769, `"read_txt_file"' is not assignable`],
  ["an argument misspelt", `await api.core.invoke("read_text_file", { pth: "a.md" });`,
    2769, "'pth' does not exist"],
  ["an argument left out", `await api.core.invoke("list_dir", { path: "/home/me" });`,
    2769, "Property 'ext' is missing"],
  ["an argument of the wrong type", `await api.core.invoke("pick_save_path", { filename: 3 });`,
    2769, "'number' is not assignable to type 'string'"],
  ["an answer taken as another type", `const taken: string = await api.core.invoke("open_from_arg");`,
    2322, "'LaunchFile | null' is not assignable to type 'string'"],
  ["window.confirm used as a boolean", `if (window.confirm("Discard?")) console.log("discarded");`,
    2801, "'Promise<boolean>' is always defined"],
  ["confirm used as a boolean", `const discard = confirm("Discard?") && 1; console.log(discard);`,
    2801, "'Promise<boolean>' is always defined"],
  ["a refused window helper", `await api.window.getCurrentWindow().setTitle("Notes");`,
    2684, "method's 'this' of type 'never'"],
  ["a refused application helper", `await api.app.setTheme("dark");`,
    2684, "method's 'this' of type 'never'"],
  ["a refused opener helper", `await api.opener.openPath("/home/me/a.md");`,
    2684, "method's 'this' of type 'never'"],
  ["a helper that always fails here", `await (await api.menu.Menu.new()).setAsAppMenu();`,
    2684, "method's 'this' of type 'never'"],
  ["an answer the tray always refuses", `await (await api.tray.TrayIcon.new()).setIconAsTemplate(true);`,
    2345, "'true' is not assignable to parameter of type 'false'"],
  ["a plugin listener, which never hears anything", `await api.core.addPluginListener("app", "x", () => {});`,
    2684, "method's 'this' of type 'never'"],
  ["a built-in event's payload misread",
    `await api.event.listen("plivet://drag-drop", (e) => console.log(e.payload.files));`,
    2339, "Property 'files' does not exist on type '{ paths: string[]; position: DropPosition; }'"],
];

test("the declarations stop each mistake with its own error, where it is made", () => {
  const missed = [];
  for (const [mistake, body, code, text] of mistakes) {
    const found = check(body);
    const stopped = found.length === 1 && found[0][0] === "/page/case.ts:1" && found[0][1] === code &&
      found[0][2].includes(text);
    if (!stopped) missed.push({ mistake, found });
  }
  assert.deepEqual(missed, []);
});

test("the same page without its mistakes compiles", () => {
  const right = `
    const launch = await api.core.invoke("open_from_arg");
    if (launch !== null) await api.core.invoke("write_text_file", { path: launch.path, content: launch.content });
    const names: string[] = await api.core.invoke("list_dir", { path: "/home/me", ext: ".md" });
    if (await window.confirm("Discard?")) console.log(names);
    await api.core.invoke("pick_save_path", { filename: "a.md" });
    await api.window.getCurrentWindow().title();
    await api.event.listen("plivet://drag-drop", (e) => console.log(e.payload.paths));
    await api.event.listen<{ row: number }>("row-added", (e) => console.log(e.payload.row));
    await api.core.invoke<{ width: number }>("plugin:window|inner_size");`;
  assert.deepEqual(check(right), []);
});
