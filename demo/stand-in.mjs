// The demo in a plain browser (http://127.0.0.1:8617/?stand-in): the program's browser
// stand-in, served by scripts/demo-server.py from the build, answering from this table. The
// files live in memory and the choosers answer at once.
await import("/plivet-stand-in.js");

const home = "/home/demo";
const files = new Map([
  [`${home}/courses.md`, "| Article | Qté |\n| ------- | --: |\n| Pommes  |   3 |\n| Poires  |  12 |\n"],
  [`${home}/notes.md`, "Nothing tabular here.\n"],
]);
let launch = { path: `${home}/courses.md`, content: files.get(`${home}/courses.md`) };
let lastRid = 0;

function readError(path) {
  return `Lecture impossible de ${path} : No such file or directory (os error 2)`;
}

window.__PLIVET__.mocks.mockIPC({
  open_from_arg: () => {
    const given = launch;
    launch = null;
    return given;
  },
  read_text_file: ({ path }) => {
    if (!files.has(path)) throw readError(path);
    return files.get(path);
  },
  write_text_file: ({ path, content }) => {
    files.set(path, content);
    return null;
  },
  list_dir: ({ path, ext }) =>
    [...files.keys()]
      .filter((p) => p.startsWith(`${path}/`) && p.endsWith(ext))
      .map((p) => p.slice(path.length + 1))
      .sort(),
  dir_exists: ({ path }) => path === home,
  pick_directory: home,
  pick_open_path: `${home}/courses.md`,
  pick_save_path: ({ filename }) => `${home}/${filename}`,
  associate_files: () => {
    throw "The browser stand-in makes no file associations.";
  },
  // Every message box is answered with its first button.
  "plugin:dialog|message": ({ buttons }) => buttons?.OkCancelCustom?.[0] ?? "Ok",
  "plugin:menu|new": () => {
    lastRid += 1;
    return [lastRid, `menu-${lastRid}`];
  },
  "plugin:menu|set_as_window_menu": null,
  "plugin:window|inner_size": { width: window.innerWidth, height: window.innerHeight },
});

// The window's size follows the browser's, as the program's resize event would tell it.
window.addEventListener("resize", () =>
  window.__PLIVET__.mocks.emitEvent("plivet://resize", {
    width: window.innerWidth,
    height: window.innerHeight,
  }),
);
