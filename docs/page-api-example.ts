// A typed page: the launch file, a folder, a save, a question, a link, a window menu, a window
// event and the window's size, written against page-api.d.ts.
const api = window.__PLIVET__;

async function main(plivet: Plivet.PageApi): Promise<void> {
  const launch: Plivet.LaunchFile | null = await plivet.core.invoke("open_from_arg");
  const names: string[] = await plivet.core.invoke("list_dir", { path: "/home/me", ext: ".md" });
  if (launch !== null && names.length > 0) {
    await plivet.core.invoke("write_text_file", { path: launch.path, content: launch.content });
  }
  if (await window.confirm("Keep a copy?")) {
    const copy = await plivet.core.invoke("pick_save_path", { filename: "copy.md" });
    if (copy !== null && launch !== null) await plivet.core.invoke("write_text_file", { path: copy, content: launch.content });
  }
  if (await plivet.dialog.confirm("Discard the edits?", { okLabel: "Discard", cancelLabel: "Keep" })) {
    await plivet.opener.openUrl("https://example.com/help");
  }

  const { Menu, Submenu, MenuItem } = plivet.menu;
  const file = await Submenu.new({
    text: "&File",
    items: [await MenuItem.new({ text: "&Save", action: (id: string) => console.log(id) })],
  });
  const previous: Plivet.Menu | null = await (await Menu.new({ items: [file] })).setAsWindowMenu();
  if (previous) await previous.close();

  const current = plivet.window.getCurrentWindow();
  const size: Plivet.PhysicalSize = await current.innerSize();
  console.log(size.width, size.height, plivet.version);
  const unlisten = await plivet.event.listen(plivet.event.BuiltinEvent.WINDOW_RESIZED, (event) =>
    console.log(event.id, event.payload.width),
  );
  await unlisten();
  await plivet.event.listen("plivet://drag-drop", ({ payload }) => console.log(payload.paths, payload.position.x));
  await plivet.event.listen<{ row: number }>("table-edited", ({ payload }) => console.log(payload.row));
  const monitors = await plivet.core.invoke<{ name: string | null }[]>("plugin:window|available_monitors");
  console.log(monitors.map((m) => m.name));
}

if (api) void main(api);
