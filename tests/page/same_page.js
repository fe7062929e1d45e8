// One small page, run as it is against the program and against the browser stand-in, whose
// answers must be the same. Its driver calls, in order: first(), then picks the menu item
// "same-save" twice and scrolls down once over the tray icon "same-tray", picked(), then
// starts the page afresh (a reload in the program,
// clearMocks and the same answers again in the stand-in), then second(). Each step answers
// what the page saw, as JSON.
window.samePage = (function () {
  "use strict";

  const api = window.__PLIVET__;
  const { invoke } = api.core;

  async function outcome(promise) {
    try {
      return { ok: await promise };
    } catch (e) {
      return { err: String(e) };
    }
  }

  // The program delivers events by scripts of its own, after its answer to the emit.
  function settled() {
    return new Promise((resolve) => setTimeout(resolve, 300));
  }

  function nested(levels) {
    let value = [];
    for (let i = 1; i < levels; i++) value = [value];
    return value;
  }

  // Calls the program refuses or fails before any command runs: [what, command, args].
  const refusedCalls = [
    ["missing argument", "list_dir", { path: "/" }],
    ["argument of another type", "read_text_file", { path: 5 }],
    ["second argument missing", "write_text_file", { path: "/nowhere/a.md" }],
    ["path with a NUL", "dir_exists", { path: "/tmp\0/etc" }],
    ["no arguments at all", "pick_save_path", {}],
    ["bytes for an object", "read_text_file", new Uint8Array([47])],
    ["a refused helper's command", "plugin:window|set_title", { title: "Notes" }],
    ["a refused command", "plugin:opener|open_path", { path: "/tmp" }],
    ["an unknown command", "read_txt_file", { path: "/tmp/a.md" }],
    ["an unknown service", "plugin:nothing|here", {}],
    [
      "too many members",
      "write_text_file",
      Object.fromEntries(Array.from({ length: 65537 }, (_, i) => [`k${i}`, ""])),
    ],
    ["nested too deeply", "plugin:event|emit", { event: "deep", payload: nested(513) }],
    ["an event name with a blank", "plugin:event|emit", { event: "row added" }],
    ["an event without its handler", "plugin:event|listen", { event: "same-x", target: { kind: "Any" } }],
    ["an event id of another type", "plugin:event|unlisten", { event: "same-x", eventId: -1 }],
    [
      "a long string for an event id",
      "plugin:event|unlisten",
      { event: "same-x", eventId: "\0".repeat(60) + "\u00e9".repeat(10) },
    ],
    ["an event sent to no target", "plugin:event|emit_to", { event: "same-x" }],
    ["an event payload nested past its own limit", "plugin:event|emit", { event: "deep", payload: nested(300) }],
    ["too much JSON text", "plugin:event|emit", { event: "big", payload: ["x".repeat(64 << 20)] }],
  ];

  // Listeners by target, and events sent to each target.
  const listenTargets = [
    ["any", undefined],
    ["main", "main"],
    ["other", { kind: "AnyLabel", label: "other" }],
    ["app", { kind: "App" }],
    ["window main", { kind: "Window", label: "main" }],
  ];
  const sendTargets = [
    ["to all", null],
    ["to main", "main"],
    ["to other", "other"],
    ["to the app", { kind: "App" }],
    ["to any", { kind: "Any" }],
  ];

  async function targets() {
    const heard = [];
    const unlisten = [];
    for (const [name, target] of listenTargets) {
      unlisten.push(await api.event.listen("same-target", (e) => heard.push(`${name} hears ${e.payload}`), { target }));
    }
    for (const [name, target] of sendTargets) {
      if (target === null) await api.event.emit("same-target", name);
      else await api.event.emitTo(target, "same-target", name);
    }
    await settled();
    for (const stop of unlisten) await stop();
    return heard.sort();
  }

  async function first() {
    const answers = {};
    answers.launch = [await outcome(invoke("open_from_arg")), await outcome(invoke("open_from_arg"))];
    answers.refused = {};
    for (const [what, cmd, args] of refusedCalls) answers.refused[what] = await outcome(invoke(cmd, args));
    answers.targets = await targets();

    window.picks = [];
    const { Menu, Submenu, MenuItem } = api.menu;
    const item = await MenuItem.new({ id: "same-save", text: "Save", action: (id) => window.picks.push(id) });
    const bar = await Menu.new({ items: [await Submenu.new({ text: "File", items: [item] })] });
    answers.menu = await outcome(bar.setAsWindowMenu());
    window.scrolls = [];
    const tray = api.tray.TrayIcon.new({ id: "same-tray", action: (e) => window.scrolls.push(e) });
    answers.tray = await outcome(tray.then((icon) => icon.id));

    // A listener this document leaves behind: a fresh start must drop it.
    await api.event.listen("same-ping", () => window.pings.push("left behind"));
    return answers;
  }

  function picked() {
    return { menu: window.picks, tray: window.scrolls };
  }

  async function second() {
    window.pings = [];
    await api.event.listen("same-ping", () => window.pings.push("heard"));
    await api.event.emit("same-ping");
    await settled();
    return window.pings;
  }

  return { first, picked, second };
})();
