// The page object as the program builds it, run here through the browser stand-in the build
// writes (PLIVET_STAND_IN): its namespaces and helpers must be those docs/page-reference.md
// lists and docs/page-api.d.ts declares, and the stand-in must answer as the docs say.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { webcrypto } from "node:crypto";
import { test } from "node:test";
import vm from "node:vm";
import { createRequire } from "node:module";

const root = new URL("../../", import.meta.url);
const reference = readFileSync(new URL("docs/page-reference.md", root), "utf8");
const declarations = readFileSync(new URL("docs/page-api.d.ts", root), "utf8");
const standIn = readFileSync(process.env.PLIVET_STAND_IN, "utf8");

// A window of its own for each test: the stand-in as a page would load it.
function page() {
  const context = vm.createContext({ crypto: webcrypto, console, setInterval, clearInterval });
  context.window = context;
  vm.runInContext(standIn, context);
  return context.window;
}

function namespaces(api) {
  const out = {};
  for (const [name, value] of Object.entries(api)) {
    if (typeof value === "object") out[name] = Object.keys(value).sort();
  }
  return out;
}

// "### `name`" headings of the section on the page object, each with the helpers its bullets
// name: those written before a bullet's first " → ", " — " or ": " ("- `a(x)` / `b()` → …").
function documented() {
  const start = reference.indexOf("\n## The page object");
  const section = reference.slice(start, reference.indexOf("\n## ", start + 1));
  const out = {};
  let current = null;
  for (const block of section.split(/\n(?!  )/)) {
    const heading = /^### `([A-Za-z]+)`/.exec(block);
    if (heading) out[(current = heading[1])] = [];
    if (!current || !block.startsWith("- ")) continue;
    const text = block.replace(/\n +/g, " ");
    const outside = text.replace(/`[^`]*`/g, (code) => "x".repeat(code.length));
    const end = Math.min(...[" → ", " — ", ": "].map((s) => outside.indexOf(s)).filter((i) => i >= 0));
    for (const [, name] of text.slice(0, end).matchAll(/`([A-Za-z_]+)/g)) out[current].push(name);
  }
  for (const name of Object.keys(out)) out[name].sort();
  return out;
}

// The members of PageApi and of each namespace's interface, read with the compiler's parser.
function declared() {
  const ts = createRequire(import.meta.url)(process.env.PLIVET_TYPESCRIPT);
  const file = ts.createSourceFile("page-api.d.ts", declarations, ts.ScriptTarget.Latest, true);
  const interfaces = new Map();
  function visit(node) {
    if (ts.isInterfaceDeclaration(node)) interfaces.set(node.name.text, node);
    ts.forEachChild(node, visit);
  }
  visit(file);
  // An overloaded method is one member.
  const membersOf = (node) => [...new Set(node.members.map((m) => m.name.getText(file)))].sort();
  const out = {};
  for (const member of interfaces.get("PageApi").members) {
    const type = member.type.getText(file);
    if (interfaces.has(type)) out[member.name.getText(file)] = membersOf(interfaces.get(type));
  }
  const version = /page API (\d+\.\d+\.\d+)/.exec(declarations)?.[1];
  return { namespaces: out, version };
}

test("the helpers are those the reference lists and the declarations declare", () => {
  const api = page().__PLIVET__;
  const runtime = namespaces(api);
  assert.deepEqual(documented(), runtime);
  assert.deepEqual(declared().namespaces, runtime);
});

test("the version is the one the reference and the declarations give, with a changelog entry", () => {
  const { version } = page().__PLIVET__;
  assert.match(version, /^\d+\.\d+\.\d+$/);
  assert.match(reference, new RegExp(`The page\\s+API's version is \`${version}\``));
  assert.match(reference, new RegExp(`\\n### ${version.replace(/\./g, "\\.")}\\b`));
  assert.equal(declared().version, version);
});

test("the built-in event names are those the declarations give", () => {
  const block = /readonly BuiltinEvent: \{([^}]*)\}/.exec(declarations)[1];
  const names = Object.fromEntries(
    [...block.matchAll(/readonly (\w+): "([^"]*)"/g)].map((m) => m.slice(1)),
  );
  assert.deepEqual({ ...page().__PLIVET__.event.BuiltinEvent }, names);
});

test("the stand-in answers from the page's table and says what it cannot answer", async () => {
  const win = page();
  const api = win.__PLIVET__;
  assert.equal(api.core.isPlivet(), false);
  assert.ok(Object.isFrozen(api));
  api.mocks.mockIPC({
    get_server_url: "http://127.0.0.1:1/",
    read_text_file: ({ path }) => `text of ${path}`,
    write_text_file: () => {
      throw "Écriture impossible : Permission denied (os error 13)";
    },
    "plugin:window|inner_size": async () => ({ width: 800, height: 600 }),
  });
  assert.equal(await api.core.invoke("get_server_url"), "http://127.0.0.1:1/");
  assert.equal(await api.core.invoke("read_text_file", { path: "a.md" }), "text of a.md");
  await assert.rejects(
    api.core.invoke("write_text_file", { path: "a.md", content: "" }),
    (e) => e === "Écriture impossible : Permission denied (os error 13)",
  );
  await assert.rejects(
    api.core.invoke("list_dir", { path: "/", ext: "" }),
    (e) => e === "no answer for list_dir in the mocked commands",
  );
  const size = await api.window.getCurrentWindow().innerSize();
  assert.deepEqual([size.type, size.width, size.height], ["Physical", 800, 600]);

  api.mocks.clearMocks();
  await assert.rejects(api.core.invoke("get_server_url"), /the page gave no mocked commands/);
});

test("the stand-in delivers events as the program does, {event, id, payload}, until unlistened", async () => {
  const api = page().__PLIVET__;
  const heard = [];
  const unlisten = await api.event.listen("plivet://resize", (e) => heard.push(e));
  await api.event.once("plivet://focus", (e) => heard.push(e));
  api.mocks.emitEvent("plivet://resize", { width: 10, height: 20 });
  api.mocks.emitEvent("plivet://focus");
  api.mocks.emitEvent("plivet://focus");
  await api.event.emit("plivet://resize", { width: 30, height: 40 });
  await unlisten();
  api.mocks.emitEvent("plivet://resize", { width: 50, height: 60 });
  assert.deepEqual(JSON.parse(JSON.stringify(heard)), [
    { event: "plivet://resize", id: 1, payload: { width: 10, height: 20 } },
    { event: "plivet://focus", id: 2, payload: null },
    { event: "plivet://resize", id: 1, payload: { width: 30, height: 40 } },
  ]);
});

test("the stand-in fires menu, tray and window events as the program sends them", async () => {
  const api = page().__PLIVET__;
  let lastRid = 0;
  const made = ({ options }) => [++lastRid, options.id];
  api.mocks.mockIPC({ "plugin:menu|new": made, "plugin:tray|new": made, open_from_arg: null });
  const picked = [];
  await api.menu.MenuItem.new({ id: "save", text: "Save", action: (id) => picked.push(id) });
  const scrolled = [];
  await api.tray.TrayIcon.new({ id: "tray", action: (e) => scrolled.push(e) });
  api.mocks.activateMenuItem("save");
  api.mocks.activateMenuItem("save");
  api.mocks.scrollTray("tray", -1, "Up");
  assert.deepEqual(picked, ["save", "save"]);
  assert.deepEqual(JSON.parse(JSON.stringify(scrolled)), [{ type: "Scroll", id: "tray", delta: -1, direction: "Up" }]);
  assert.throws(() => api.mocks.activateMenuItem("other"), /no menu other has been made/);

  // Window events go to the window's listeners, not to those of another label.
  const heard = [];
  await api.event.listen("plivet://launch-file", (e) => heard.push(`main ${e.event}`));
  await api.event.listen("plivet://resize", (e) => heard.push(`other ${e.event}`), { target: "other" });
  api.mocks.emitEvent("plivet://resize", { width: 1, height: 2 });
  assert.equal(await api.core.invoke("open_from_arg"), null);
  api.mocks.launchFile({ path: "/home/me/b.md", content: "b" });
  assert.deepEqual(heard, ["main plivet://launch-file"]);
  assert.deepEqual(await api.core.invoke("open_from_arg"), { path: "/home/me/b.md", content: "b" });
  assert.equal(await api.core.invoke("open_from_arg"), null);

  // A reset forgets the listeners and the channels with the answers.
  api.mocks.clearMocks();
  api.mocks.emitEvent("plivet://launch-file");
  assert.equal(heard.length, 1);
  assert.throws(() => api.mocks.activateMenuItem("save"), /no menu save/);
});
