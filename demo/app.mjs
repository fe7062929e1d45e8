// The demo table editor: a Markdown table in a grid, read and saved through the program.
import { emptyTable, parse, serialize } from "./markdown-table.mjs";

// ---- the program ----

// In a plain browser, "?stand-in" runs the demo on the program's browser stand-in, with the
// answers of ./stand-in.mjs.
if (!window.__PLIVET__ && new URLSearchParams(location.search).has("stand-in")) {
  await import("./stand-in.mjs");
}

// The program puts its page API on every page it shows; a plain browser has none.
const api = window.__PLIVET__;
const inProgram = api?.core?.isPlivet?.() === true;

// Every command answers a value or rejects with a sentence: French from the program's own
// commands, English from the shell (argument errors, refusals).
function invoke(command, args) {
  return api.core.invoke(command, args);
}

function messageOf(error) {
  const text = typeof error === "string" ? error : (error?.message ?? String(error));
  // The default build admits no hosted page: every call is refused with this sentence.
  if (/ not allowed by ACL$/.test(text)) {
    return `${text}. This build does not admit ${location.origin}; see /usr/share/doc/zentrova-plivet/hosted-editor.md.`;
  }
  return text;
}

// ---- state ----

const state = {
  doc: /** @type {any} */ (emptyTable()),
  path: null, // where Save writes; null until the document has a file
  dirty: false,
  row: 0, // the active cell; row 0 is the header
  col: 0,
  folder: null,
};

/** @type {(id: string) => any} */
const $ = (id) => document.getElementById(id);
/** @type {HTMLTableElement} */
const grid = $("grid");
/** @type {HTMLTextAreaElement} */
const textArea = $("text");

function status(text, isError = false) {
  $("status").textContent = text;
  $("status").classList.toggle("error", isError);
}

function fail(error) {
  status(messageOf(error), true);
}

function baseName(path) {
  return path.slice(path.lastIndexOf("/") + 1);
}

function table() {
  return state.doc.kind === "table" ? state.doc.table : null;
}

function cellsOf(row) {
  const t = table();
  return row === 0 ? t.header : t.rows[row - 1];
}

function markDirty() {
  state.dirty = true;
  showFileName();
  keepDraft();
}

// ---- the draft: unsaved edits kept as they are made ----

// The page's local storage outlives the page, a crash of its web process and the program's
// end, however it ends: each edit writes the draft there, and a save drops it. The editor
// offers it back when it starts again.
const DRAFT_KEY = "zentrova-plivet-demo.draft";

// The document's text with the cell being typed into as it stands.
function draftText() {
  if (!editor) return serialize(state.doc);
  const cells = cellsOf(editor.row);
  const kept = cells[editor.col];
  cells[editor.col] = editor.input.value;
  const text = serialize(state.doc);
  cells[editor.col] = kept;
  return text;
}

function keepDraft() {
  try {
    localStorage.setItem(DRAFT_KEY, JSON.stringify({ path: state.path, content: draftText(), at: Date.now() }));
  } catch (e) {
    console.warn(`the draft could not be kept: ${e}`);
  }
}

function dropDraft() {
  localStorage.removeItem(DRAFT_KEY);
}

function readDraft() {
  try {
    const draft = JSON.parse(localStorage.getItem(DRAFT_KEY) ?? "null");
    return typeof draft?.content === "string" ? draft : null;
  } catch {
    return null;
  }
}

// Whether the program loaded this page again after its web process ended unexpectedly.
async function followsCrash() {
  try {
    return (await invoke("document_follows_crash")) === true;
  } catch {
    return false;
  }
}

function offerDraft(draft, afterCrash) {
  const name = draft.path ? baseName(draft.path) : "a new table";
  const when = new Date(draft.at).toLocaleString();
  $("draft-text").textContent = afterCrash
    ? `The page stopped and was reloaded. The unsaved edits of ${name} were kept.`
    : `The unsaved edits of ${name} from ${when} were kept.`;
  $("draft").hidden = false;
  $("draft-restore").onclick = () => {
    finishEditing(true);
    state.doc = parse(draft.content);
    state.path = draft.path;
    state.dirty = true;
    state.row = 0;
    state.col = 0;
    $("draft").hidden = true;
    render();
    status(`Restored the unsaved edits of ${name}.`);
  };
  $("draft-discard").onclick = () => {
    dropDraft();
    $("draft").hidden = true;
    activate(state.row, state.col);
  };
  $("draft-restore").focus();
}

function showFileName() {
  const name = state.path ? baseName(state.path) : "New table";
  const el = $("file-name");
  el.textContent = name;
  if (state.dirty) {
    const mark = document.createElement("span");
    mark.className = "dirty";
    mark.textContent = " (edited)";
    el.append(mark);
  }
  el.title = state.path ?? "";
  document.title = `${name}${state.dirty ? " *" : ""} — Zentrova Plivet`;
  for (const button of $("files").querySelectorAll("button")) {
    button.classList.toggle("current", button.dataset.path === state.path);
  }
}

// ---- rendering: cell text always goes in as text, never as markup ----

function render() {
  const t = table();
  const isTable = t !== null;
  grid.hidden = !isTable;
  textArea.hidden = isTable;
  for (const id of ["add-row", "remove-row", "add-column", "remove-column", "align"]) {
    $(id).disabled = !isTable;
  }
  showFileName();
  if (!isTable) {
    textArea.value = state.doc.text;
    return;
  }
  grid.replaceChildren();
  const rowCount = t.rows.length + 1;
  state.row = Math.min(state.row, rowCount - 1);
  state.col = Math.min(state.col, t.header.length - 1);
  for (let r = 0; r < rowCount; r += 1) {
    const tr = grid.insertRow();
    cellsOf(r).forEach((text, c) => {
      const td = tr.insertCell();
      td.textContent = text;
      td.dataset.align = t.align[c];
      td.tabIndex = -1;
    });
  }
  activate(state.row, state.col);
}

function cellElement(row, col) {
  return grid.rows[row]?.cells[col] ?? null;
}

function activate(row, col, focus = true) {
  cellElement(state.row, state.col)?.classList.remove("active");
  state.row = row;
  state.col = col;
  const td = cellElement(row, col);
  if (!td) return;
  td.classList.add("active");
  $("align").value = table().align[col];
  if (focus) td.focus();
}

function move(dRow, dCol) {
  const t = table();
  const rows = t.rows.length + 1;
  const cols = t.header.length;
  let row = state.row + dRow;
  let col = state.col + dCol;
  // Tab and Shift+Tab run on through the ends of a row.
  if (dRow === 0 && Math.abs(dCol) === 1 && (col < 0 || col >= cols)) {
    row += col < 0 ? -1 : 1;
    col = col < 0 ? cols - 1 : 0;
  }
  if (row < 0 || row >= rows) return;
  activate(row, Math.max(0, Math.min(cols - 1, col)));
}

// ---- editing a cell ----

let editor = null; // { input, row, col }

function startEditing(initial) {
  const td = cellElement(state.row, state.col);
  const input = document.createElement("input");
  input.value = initial ?? cellsOf(state.row)[state.col];
  editor = { input, row: state.row, col: state.col };
  td.replaceChildren(input);
  input.addEventListener("input", keepDraft);
  input.focus();
  if (initial === undefined) input.select();
  input.addEventListener("blur", () => finishEditing(true));
  input.addEventListener("keydown", onEditorKey);
}

function finishEditing(keep) {
  if (!editor) return;
  const { input, row, col } = editor;
  editor = null;
  const cells = cellsOf(row);
  if (keep && input.value !== cells[col]) {
    cells[col] = input.value;
    markDirty();
  }
  const td = cellElement(row, col);
  if (td) td.textContent = cells[col];
}

const EDITOR_MOVES = {
  Enter: [1, 0],
  ArrowUp: [-1, 0],
  ArrowDown: [1, 0],
  Tab: [0, 1],
};

function onEditorKey(e) {
  if (e.key === "Escape") {
    e.preventDefault();
    finishEditing(false);
    activate(state.row, state.col);
    return;
  }
  const step = EDITOR_MOVES[e.key];
  if (!step || e.ctrlKey || e.altKey) return;
  e.preventDefault();
  e.stopPropagation();
  finishEditing(true);
  if (e.key === "Tab" && e.shiftKey) move(0, -1);
  else move(...step);
  if (!cellElement(state.row, state.col)?.contains(document.activeElement)) activate(state.row, state.col);
}

const GRID_MOVES = {
  ArrowUp: [-1, 0],
  ArrowDown: [1, 0],
  ArrowLeft: [0, -1],
  ArrowRight: [0, 1],
  Tab: [0, 1],
};

grid.addEventListener("keydown", (e) => {
  if (editor) return;
  if (e.ctrlKey && e.key === "Enter") {
    e.preventDefault();
    addRow();
    return;
  }
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  const step = GRID_MOVES[e.key];
  if (step) {
    e.preventDefault();
    if (e.key === "Tab" && e.shiftKey) move(0, -1);
    else move(...step);
  } else if (e.key === "Enter" || e.key === "F2") {
    e.preventDefault();
    startEditing();
  } else if (e.key === "Delete" || e.key === "Backspace") {
    e.preventDefault();
    const cells = cellsOf(state.row);
    if (cells[state.col] !== "") {
      cells[state.col] = "";
      cellElement(state.row, state.col).textContent = "";
      markDirty();
    }
  } else if ([...e.key].length === 1) {
    // Typing on a cell replaces its text, as in a spreadsheet.
    e.preventDefault();
    startEditing(e.key);
  }
});

grid.addEventListener("mousedown", (e) => {
  const td = /** @type {Element} */ (e.target).closest("td");
  if (!td || td.contains(editor?.input ?? null)) return;
  finishEditing(true);
  activate(/** @type {HTMLTableRowElement} */ (td.parentElement).rowIndex, td.cellIndex);
});

grid.addEventListener("dblclick", (e) => {
  if (/** @type {Element} */ (e.target).closest("td") && !editor) startEditing();
});

textArea.addEventListener("input", () => {
  // The text box hands its text back with bare line feeds; a file written with carriage
  // returns keeps them.
  const crlf = state.doc.text.includes("\r\n");
  state.doc.text = crlf ? textArea.value.replace(/\n/g, "\r\n") : textArea.value;
  markDirty();
});

// ---- rows and columns ----

function addRow() {
  finishEditing(true);
  const t = table();
  const at = state.row; // below the active row; the header's "below" is the first body row
  t.rows.splice(at, 0, Array(t.header.length).fill(""));
  state.row = at + 1;
  markDirty();
  render();
}

function removeRow() {
  finishEditing(true);
  if (state.row === 0) return status("The header row stays; remove a row below it.", true);
  table().rows.splice(state.row - 1, 1);
  markDirty();
  render();
}

function addColumn() {
  finishEditing(true);
  const t = table();
  const at = state.col + 1;
  for (const cells of [t.header, t.align, ...t.rows]) cells.splice(at, 0, "");
  state.col = at;
  markDirty();
  render();
}

function removeColumn() {
  finishEditing(true);
  const t = table();
  if (t.header.length === 1) return status("A table keeps at least one column.", true);
  for (const cells of [t.header, t.align, ...t.rows]) cells.splice(state.col, 1);
  markDirty();
  render();
}

function setAlignment(value) {
  const t = table();
  if (t.align[state.col] === value) return;
  t.align[state.col] = value;
  markDirty();
  render();
}

// ---- files ----

function show(content, path) {
  state.doc = parse(content);
  state.path = path;
  state.dirty = false;
  state.row = 0;
  state.col = 0;
  render();
  status(
    state.doc.kind === "table"
      ? `Opened ${path}.`
      : `${path} holds no Markdown table; it is shown as text.`,
  );
}

// Closing the window with unsaved edits: the program asks the user to leave or stay.
window.addEventListener("beforeunload", (event) => {
  finishEditing(true);
  if (state.dirty) event.preventDefault();
});

// Unsaved edits are only dropped once the user says so.
async function mayDiscard() {
  finishEditing(true);
  if (!state.dirty) return true;
  try {
    return await api.dialog.confirm("The table has edits that are not saved. Discard them?", {
      title: "Unsaved edits",
      kind: "warning",
      okLabel: "Discard",
      cancelLabel: "Keep editing",
    });
  } catch (e) {
    fail(e);
    return false;
  }
}

async function openPath(path) {
  if (!(await mayDiscard())) return;
  try {
    show(await invoke("read_text_file", { path }), path);
  } catch (e) {
    fail(e);
  }
}

async function open() {
  try {
    if (!(await mayDiscard())) return;
    const path = await invoke("pick_open_path");
    if (path !== null) show(await invoke("read_text_file", { path }), path);
  } catch (e) {
    fail(e);
  }
}

async function writeTo(path) {
  finishEditing(true);
  await invoke("write_text_file", { path, content: serialize(state.doc) });
  state.path = path;
  state.dirty = false;
  dropDraft();
  showFileName();
  status(`Saved ${path}.`);
}

async function save() {
  if (state.path === null) return saveAs();
  try {
    await writeTo(state.path);
  } catch (e) {
    fail(e);
  }
}

async function saveAs() {
  try {
    // The program's save chooser proposes the name it is given and returns the path unchanged.
    const path = await invoke("pick_save_path", {
      filename: state.path ? baseName(state.path) : "table.md",
    });
    if (path === null) return;
    await writeTo(path);
    if (state.folder !== null && path.startsWith(`${state.folder}/`)) await listFolder(state.folder);
  } catch (e) {
    fail(e);
  }
}

// ---- the folder list ----

async function listFolder(folder) {
  const names = await invoke("list_dir", { path: folder, ext: ".md" });
  state.folder = folder;
  $("folder-name").textContent = folder;
  const items = names.map((name) => {
    const path = folder === "/" ? `/${name}` : `${folder}/${name}`;
    const button = document.createElement("button");
    button.textContent = name;
    button.dataset.path = path;
    button.addEventListener("click", () => openPath(path));
    const li = document.createElement("li");
    li.append(button);
    return li;
  });
  if (items.length === 0) {
    const li = document.createElement("li");
    li.textContent = "No .md files here.";
    items.push(li);
  }
  $("files").replaceChildren(...items);
  showFileName();
}

async function chooseFolder() {
  try {
    const folder = await invoke("pick_directory");
    if (folder !== null) await listFolder(folder);
  } catch (e) {
    fail(e);
  }
}

async function associate() {
  try {
    status(await invoke("associate_files"));
  } catch (e) {
    fail(e);
  }
}

// ---- the window: a menu bar and its size ----

// A menu bar above the page. Each item's action runs when the user picks it.
async function setWindowMenu() {
  const { Menu, Submenu, MenuItem } = api.menu;
  const tableMenu = await Submenu.new({
    text: "&Table",
    items: [
      await MenuItem.new({ text: "Add &row", action: () => table() && addRow() }),
      await MenuItem.new({ text: "Add &column", action: () => table() && addColumn() }),
    ],
  });
  const bar = await Menu.new({ items: [tableMenu] });
  await bar.setAsWindowMenu();
}

function showWindowSize({ width, height }) {
  $("window-size").textContent = `Window ${width} × ${height}`;
}

// The program tells the page each new size of its window (physical pixels).
async function followWindowSize() {
  const current = api.window.getCurrentWindow();
  showWindowSize(await current.innerSize());
  await api.event.listen(api.event.BuiltinEvent.WINDOW_RESIZED, (event) => showWindowSize(event.payload));
}

// ---- the offline copy ----

// A service worker keeps the editor's own files (./offline-copy.js), so that the program can
// start it with the server stopped or without a network. The page is then running from that
// copy, and says so: its worker tells whether it answered this page from the copy, and the
// engine tells when the network goes.
const OFFLINE_TEXT = "Offline: working from the saved copy of the editor.";
let servedFromCopy = false;

function showOffline() {
  $("offline").textContent = OFFLINE_TEXT;
  $("offline").hidden = !(servedFromCopy || !navigator.onLine);
}

// Whether the worker answered anything of this page from the copy.
function askWorker() {
  const worker = navigator.serviceWorker?.controller;
  if (!worker) return Promise.resolve(false);
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => resolve(event.data?.fromCopy === true);
    worker.postMessage("served-from-copy?", [channel.port2]);
    setTimeout(() => resolve(false), 2000);
  });
}

async function keepOfflineCopy() {
  window.addEventListener("online", showOffline);
  window.addEventListener("offline", showOffline);
  showOffline();
  if (!navigator.serviceWorker) return;
  servedFromCopy = await askWorker();
  showOffline();
  try {
    await navigator.serviceWorker.register("./offline-copy.js");
  } catch (e) {
    console.warn(`no offline copy: ${e}`);
  }
}

// ---- wiring ----

const ACTIONS = {
  open,
  save,
  "save-as": saveAs,
  "add-row": addRow,
  "remove-row": removeRow,
  "add-column": addColumn,
  "remove-column": removeColumn,
  folder: chooseFolder,
  associate,
};

for (const [id, action] of Object.entries(ACTIONS)) {
  $(id).addEventListener("click", () => action());
}
$("align").addEventListener("change", (e) => setAlignment(/** @type {HTMLSelectElement} */ (e.target).value));

const SHORTCUTS = { o: open, s: save, S: saveAs };

window.addEventListener(
  "keydown",
  (e) => {
    const action = e.ctrlKey && !e.altKey ? SHORTCUTS[e.key] : undefined;
    if (!action) return;
    e.preventDefault();
    e.stopPropagation();
    action();
  },
  true,
);

async function openLaunchFile() {
  if (!(await mayDiscard())) return;
  try {
    const launch = await invoke("open_from_arg");
    if (launch !== null) show(launch.content, launch.path);
  } catch (e) {
    fail(e);
  }
}

async function start() {
  render();
  keepOfflineCopy();
  if (!api) {
    for (const id of ["open", "save", "save-as", "folder", "associate"]) $(id).disabled = true;
    status("Open this page in Zentrova Plivet desktop: files are read and saved through it.", true);
    return;
  }
  // Opening another file with the program while it runs hands it to this window.
  api.event.listen("plivet://launch-file", () => openLaunchFile());
  // Read before anything is shown: showing a file is no edit, but the draft is the last one.
  const draft = readDraft();
  let opened = true;
  try {
    // The file the program was started with, handed over once (and again after a reload or
    // a crash of the page); null when there is none.
    const launch = await invoke("open_from_arg");
    if (launch !== null) show(launch.content, launch.path);
    else status("New table. Open… a file, or choose a folder of .md files.");
  } catch (e) {
    fail(e);
    opened = false;
  }
  if (draft) offerDraft(draft, await followsCrash());
  if (!opened) return;
  if (!inProgram) $("file-name").title = "The browser stand-in: files live in this tab only.";
  // The menu bar and the size are extras: the editor works without them.
  for (const extra of [setWindowMenu, followWindowSize]) {
    extra().catch((e) => console.warn(`${extra.name}: ${messageOf(e)}`));
  }
}

start();
