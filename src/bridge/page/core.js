// The page API object: core, events and the built-in services.
// The object stays extensible here so that the dialog and opener scripts can add their members;
// the opener script, which runs last, freezes it.
(function () {
  "use strict";

  const internals = window.__PLIVET_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(window, "__PLIVET__")) return;

  const SERIALIZE_TO_IPC_FN = "__PLIVET_TO_IPC__";
  const EVENT_PREFIX = "plivet://";

  function define(target, name, value) {
    Object.defineProperty(target, name, {
      value,
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }

  // Looked up at call time: the mocks may stand in for the internals' invoke.
  function invoke(cmd, args = {}, options) {
    return window.__PLIVET_INTERNALS__.invoke(cmd, args, options);
  }

  function transformCallback(callback, once = false) {
    return window.__PLIVET_INTERNALS__.transformCallback(callback, once);
  }

  function convertFileSrc(filePath, protocol = "asset") {
    return window.__PLIVET_INTERNALS__.convertFileSrc(filePath, protocol);
  }

  function isPlivet() {
    return window.isPlivet === true;
  }

  // ---- core ----

  class Channel {
    #id;
    #onmessage = () => {};
    #nextIndex = 0;
    #held = new Map();
    #endIndex = -1;

    constructor(onmessage) {
      if (typeof onmessage === "function") this.#onmessage = onmessage;
      this.#id = transformCallback((raw) => this.#receive(raw));
    }

    get id() {
      return this.#id;
    }

    get onmessage() {
      return this.#onmessage;
    }

    set onmessage(handler) {
      this.#onmessage = handler;
    }

    // Messages may overtake one another between the native side and the page; the index puts
    // them back in order, and the end notice only counts once everything before it is handed on.
    #receive(raw) {
      if (raw === null || typeof raw !== "object") return;
      const index = Number(raw.index);
      if (raw.end) {
        this.#endIndex = index;
      } else if (index >= this.#nextIndex) {
        this.#held.set(index, raw.message);
      }
      while (this.#held.has(this.#nextIndex)) {
        const message = this.#held.get(this.#nextIndex);
        this.#held.delete(this.#nextIndex);
        this.#nextIndex += 1;
        try {
          this.#onmessage(message);
        } catch (e) {
          console.error(e);
        }
      }
      if (this.#endIndex >= 0 && this.#nextIndex >= this.#endIndex) {
        window.__PLIVET_INTERNALS__.unregisterCallback(this.#id);
      }
    }

    [SERIALIZE_TO_IPC_FN]() {
      return `__CHANNEL__:${this.#id}`;
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class Resource {
    #rid;

    constructor(rid) {
      this.#rid = rid;
    }

    get rid() {
      return this.#rid;
    }

    async close() {
      return invoke("plugin:resources|close", { rid: this.#rid });
    }
  }

  class PluginListener {
    constructor(plugin, event, channelId) {
      this.plugin = plugin;
      this.event = event;
      this.channelId = channelId;
    }

    async unregister() {
      return invoke(`plugin:${this.plugin}|remove_listener`, {
        event: this.event,
        channelId: this.channelId,
      });
    }
  }

  async function addPluginListener(plugin, event, cb) {
    const handler = new Channel(cb);
    await invoke(`plugin:${plugin}|register_listener`, { event, handler });
    return new PluginListener(plugin, event, handler.id);
  }

  async function checkPermissions(plugin) {
    return invoke(`plugin:${plugin}|check_permissions`);
  }

  async function requestPermissions(plugin) {
    return invoke(`plugin:${plugin}|request_permissions`);
  }

  const core = Object.freeze({
    invoke,
    transformCallback,
    Channel,
    Resource,
    PluginListener,
    addPluginListener,
    checkPermissions,
    requestPermissions,
    convertFileSrc,
    isPlivet,
    SERIALIZE_TO_IPC_FN,
  });

  // ---- event ----

  const EVENT_NAME_MESSAGE =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  // Alphabetic or numeric in the Unicode sense, as the native side checks it.
  const EVENT_NAME = /^[\p{Alphabetic}\p{N}\-/:_]*$/u;

  function checkEventName(event) {
    if (typeof event !== "string" || !EVENT_NAME.test(event)) throw EVENT_NAME_MESSAGE;
  }

  const BuiltinEvent = Object.freeze({
    WINDOW_RESIZED: `${EVENT_PREFIX}resize`,
    WINDOW_MOVED: `${EVENT_PREFIX}move`,
    WINDOW_CLOSE_REQUESTED: `${EVENT_PREFIX}close-requested`,
    WINDOW_DESTROYED: `${EVENT_PREFIX}destroyed`,
    WINDOW_FOCUS: `${EVENT_PREFIX}focus`,
    WINDOW_BLUR: `${EVENT_PREFIX}blur`,
    WINDOW_SCALE_FACTOR_CHANGED: `${EVENT_PREFIX}scale-change`,
    WINDOW_THEME_CHANGED: `${EVENT_PREFIX}theme-changed`,
    WINDOW_CREATED: `${EVENT_PREFIX}window-created`,
    APP_SUSPENDED: `${EVENT_PREFIX}suspended`,
    APP_RESUMED: `${EVENT_PREFIX}resumed`,
    WEBVIEW_CREATED: `${EVENT_PREFIX}webview-created`,
    DRAG_ENTER: `${EVENT_PREFIX}drag-enter`,
    DRAG_OVER: `${EVENT_PREFIX}drag-over`,
    DRAG_DROP: `${EVENT_PREFIX}drag-drop`,
    DRAG_LEAVE: `${EVENT_PREFIX}drag-leave`,
  });

  const TargetKind = Object.freeze({
    Any: "Any",
    AnyLabel: "AnyLabel",
    App: "App",
    Window: "Window",
    Webview: "Webview",
    WebviewWindow: "WebviewWindow",
  });

  function listenTarget(target) {
    if (typeof target === "string") return { kind: "AnyLabel", label: target };
    if (target !== null && typeof target === "object") return target;
    return { kind: "Any" };
  }

  // event name -> (event id -> handler callback id)
  const listeners = new Map();

  async function unlisten(event, eventId) {
    const byId = listeners.get(event);
    const handlerId = byId?.get(eventId);
    if (handlerId !== undefined) {
      byId.delete(eventId);
      if (byId.size === 0) listeners.delete(event);
      window.__PLIVET_INTERNALS__.unregisterCallback(handlerId);
    }
    return invoke("plugin:event|unlisten", { event, eventId });
  }

  async function listen(event, handler, options) {
    checkEventName(event);
    const target = listenTarget(options?.target);
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", { event, target, handler: handlerId });
    } catch (e) {
      window.__PLIVET_INTERNALS__.unregisterCallback(handlerId);
      throw e;
    }
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(eventId, handlerId);
    return () => unlisten(event, eventId);
  }

  async function once(event, handler, options) {
    let done = false;
    return listen(
      event,
      (delivered) => {
        if (done) return;
        done = true;
        unlisten(event, delivered.id).catch(() => {});
        handler(delivered);
      },
      options,
    );
  }

  async function emit(event, payload) {
    checkEventName(event);
    await invoke("plugin:event|emit", { event, payload });
  }

  async function emitTo(target, event, payload) {
    checkEventName(event);
    const to = typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
    await invoke("plugin:event|emit_to", { target: to, event, payload });
  }

  const event = Object.freeze({ listen, once, emit, emitTo, BuiltinEvent, TargetKind });

  // ---- dpi ----

  function scaleOf(factor) {
    return Number(factor);
  }

  class LogicalSize {
    constructor(width, height) {
      this.type = "Logical";
      this.width = width;
      this.height = height;
    }
    toPhysical(scaleFactor) {
      const s = scaleOf(scaleFactor);
      return new PhysicalSize(this.width * s, this.height * s);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Logical: { width: this.width, height: this.height } };
    }
  }

  class PhysicalSize {
    constructor(width, height) {
      this.type = "Physical";
      this.width = width;
      this.height = height;
    }
    toLogical(scaleFactor) {
      const s = scaleOf(scaleFactor);
      return new LogicalSize(this.width / s, this.height / s);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Physical: { width: this.width, height: this.height } };
    }
  }

  class LogicalPosition {
    constructor(x, y) {
      this.type = "Logical";
      this.x = x;
      this.y = y;
    }
    toPhysical(scaleFactor) {
      const s = scaleOf(scaleFactor);
      return new PhysicalPosition(this.x * s, this.y * s);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Logical: { x: this.x, y: this.y } };
    }
  }

  class PhysicalPosition {
    constructor(x, y) {
      this.type = "Physical";
      this.x = x;
      this.y = y;
    }
    toLogical(scaleFactor) {
      const s = scaleOf(scaleFactor);
      return new LogicalPosition(this.x / s, this.y / s);
    }
    [SERIALIZE_TO_IPC_FN]() {
      return { Physical: { x: this.x, y: this.y } };
    }
  }

  const dpi = Object.freeze({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });

  // ---- window, webview, webviewWindow ----

  function currentLabels() {
    const meta = window.__PLIVET_INTERNALS__.metadata;
    return { window: meta?.currentWindow?.label, webview: meta?.currentWebview?.label };
  }

  class Window {
    constructor(label) {
      this.label = label;
    }

    #call(cmd, args = {}) {
      return invoke(`plugin:window|${cmd}`, { label: this.label, ...args });
    }

    async title() {
      return this.#call("title");
    }
    async innerSize() {
      const { width, height } = await this.#call("inner_size");
      return new PhysicalSize(width, height);
    }
    async outerSize() {
      const { width, height } = await this.#call("outer_size");
      return new PhysicalSize(width, height);
    }
    async innerPosition() {
      const { x, y } = await this.#call("inner_position");
      return new PhysicalPosition(x, y);
    }
    async scaleFactor() {
      return this.#call("scale_factor");
    }
    async isMaximized() {
      return this.#call("is_maximized");
    }
    async isMinimized() {
      return this.#call("is_minimized");
    }
    async isFullscreen() {
      return this.#call("is_fullscreen");
    }
    async isVisible() {
      return this.#call("is_visible");
    }
    async isFocused() {
      return this.#call("is_focused");
    }
    async theme() {
      return this.#call("theme");
    }
    async setTitle(title) {
      return this.#call("set_title", { value: title });
    }
    async setSize(size) {
      return this.#call("set_size", { value: size });
    }
    async setFullscreen(fullscreen) {
      return this.#call("set_fullscreen", { value: fullscreen });
    }
    async maximize() {
      return this.#call("maximize");
    }
    async unmaximize() {
      return this.#call("unmaximize");
    }
    async toggleMaximize() {
      return this.#call("toggle_maximize");
    }
    async minimize() {
      return this.#call("minimize");
    }
    async show() {
      return this.#call("show");
    }
    async hide() {
      return this.#call("hide");
    }
    async setFocus() {
      return this.#call("set_focus");
    }
    async center() {
      return this.#call("center");
    }
    async close() {
      return this.#call("close");
    }
    async startDragging() {
      return this.#call("start_dragging");
    }
    async listen(name, handler) {
      return listen(name, handler, { target: { kind: "Window", label: this.label } });
    }
    async once(name, handler) {
      return once(name, handler, { target: { kind: "Window", label: this.label } });
    }
    async emit(name, payload) {
      return emit(name, payload);
    }
  }

  function getCurrentWindow() {
    return new Window(currentLabels().window);
  }

  async function getAllWindows() {
    const labels = await invoke("plugin:window|get_all_windows");
    return labels.map((label) => new Window(label));
  }

  const windowNs = Object.freeze({ Window, getCurrentWindow, getAllWindows });

  class Webview {
    constructor(label, windowLabel = label) {
      this.label = label;
      this.windowLabel = windowLabel;
    }

    #call(cmd, args = {}) {
      return invoke(`plugin:webview|${cmd}`, { label: this.label, ...args });
    }

    async position() {
      const { x, y } = await this.#call("webview_position");
      return new PhysicalPosition(x, y);
    }
    async size() {
      const { width, height } = await this.#call("webview_size");
      return new PhysicalSize(width, height);
    }
    async setZoom(scaleFactor) {
      return this.#call("set_webview_zoom", { value: scaleFactor });
    }
    async setFocus() {
      return this.#call("set_webview_focus");
    }
    async show() {
      return this.#call("webview_show");
    }
    async hide() {
      return this.#call("webview_hide");
    }
    async close() {
      return this.#call("webview_close");
    }
    async clearAllBrowsingData() {
      return this.#call("clear_all_browsing_data");
    }
    async listen(name, handler) {
      return listen(name, handler, { target: { kind: "Webview", label: this.label } });
    }
  }

  function getCurrentWebview() {
    const labels = currentLabels();
    return new Webview(labels.webview, labels.window);
  }

  async function getAllWebviews() {
    const views = await invoke("plugin:webview|get_all_webviews");
    return views.map((v) => new Webview(v.label, v.windowLabel));
  }

  const webview = Object.freeze({ Webview, getCurrentWebview, getAllWebviews });

  class WebviewWindow extends Window {
    get webview() {
      return new Webview(this.label, this.label);
    }
    async listen(name, handler) {
      return listen(name, handler, { target: { kind: "WebviewWindow", label: this.label } });
    }
  }

  function getCurrentWebviewWindow() {
    return new WebviewWindow(currentLabels().webview);
  }

  const webviewWindow = Object.freeze({ WebviewWindow, getCurrentWebviewWindow });

  // ---- app ----

  const app = Object.freeze({
    getName: () => invoke("plugin:app|name"),
    getVersion: () => invoke("plugin:app|version"),
    getIdentifier: () => invoke("plugin:app|identifier"),
    getShellVersion: () => invoke("plugin:app|plivet_version"),
    getBundleType: () => invoke("plugin:app|bundle_type"),
    show: () => invoke("plugin:app|app_show"),
    hide: () => invoke("plugin:app|app_hide"),
    setTheme: (theme) => invoke("plugin:app|set_app_theme", { theme }),
    defaultWindowIcon: async () => {
      const rid = await invoke("plugin:app|default_window_icon");
      return rid == null ? null : new Image(rid);
    },
  });

  // ---- path ----

  const BaseDirectory = Object.freeze({
    Audio: 1,
    Cache: 2,
    Config: 3,
    Data: 4,
    LocalData: 5,
    Document: 6,
    Download: 7,
    Picture: 8,
    Public: 9,
    Video: 10,
    Resource: 11,
    Temp: 12,
    AppConfig: 13,
    AppData: 14,
    AppLocalData: 15,
    AppCache: 16,
    AppLog: 17,
    Desktop: 18,
    Executable: 19,
    Font: 20,
    Home: 21,
    Runtime: 22,
    Template: 23,
  });

  const dir = (directory) => () => invoke("plugin:path|resolve_directory", { directory });

  const pathNs = Object.freeze({
    BaseDirectory,
    sep: () => window.__PLIVET_INTERNALS__.plugins.path.sep,
    delimiter: () => window.__PLIVET_INTERNALS__.plugins.path.delimiter,
    join: (...paths) => invoke("plugin:path|join", { paths }),
    resolve: (...paths) => invoke("plugin:path|resolve", { paths }),
    normalize: (path) => invoke("plugin:path|normalize", { path }),
    dirname: (path) => invoke("plugin:path|dirname", { path }),
    basename: (path, ext) => invoke("plugin:path|basename", { path, ext }),
    extname: (path) => invoke("plugin:path|extname", { path }),
    isAbsolute: (path) => invoke("plugin:path|is_absolute", { path }),
    homeDir: dir(BaseDirectory.Home),
    appDataDir: dir(BaseDirectory.AppData),
    appConfigDir: dir(BaseDirectory.AppConfig),
    documentDir: dir(BaseDirectory.Document),
    downloadDir: dir(BaseDirectory.Download),
    tempDir: dir(BaseDirectory.Temp),
  });

  // ---- image, menu, tray ----

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke("plugin:image|new", { rgba, width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await invoke("plugin:image|from_bytes", { bytes }));
    }
    static async fromPath(path) {
      return new Image(await invoke("plugin:image|from_path", { path }));
    }
    async rgba() {
      return new Uint8Array(await invoke("plugin:image|rgba", { rid: this.rid }));
    }
    async size() {
      return invoke("plugin:image|size", { rid: this.rid });
    }
  }

  // An image argument as the shell takes it: the resource id of an Image, made from a path or
  // bytes when the page gives those.
  async function imageRid(image) {
    if (image === null || image === undefined) return null;
    if (image instanceof Resource) return image.rid;
    if (typeof image === "number") return image;
    if (typeof image === "string") return (await Image.fromPath(image)).rid;
    return (await Image.fromBytes(image)).rid;
  }

  const image = Object.freeze({ Image });

  class MenuItemBase extends Resource {
    #id;
    #kind;
    constructor(rid, id, kind) {
      super(rid);
      this.#id = id;
      this.#kind = kind;
    }
    get id() {
      return this.#id;
    }
    get kind() {
      return this.#kind;
    }
    call(cmd, args = {}) {
      return invoke(`plugin:menu|${cmd}`, { rid: this.rid, kind: this.#kind, ...args });
    }
  }

  // What every item can do; mixed into the item classes below.
  const itemMethods = {
    text() {
      return this.call("text");
    },
    setText(text) {
      return this.call("set_text", { text });
    },
    isEnabled() {
      return this.call("is_enabled");
    },
    setEnabled(enabled) {
      return this.call("set_enabled", { enabled });
    },
    setAccelerator(accelerator) {
      return this.call("set_accelerator", { accelerator: accelerator ?? null });
    },
  };

  // What menus and submenus can do with their items.
  const containerMethods = {
    async append(items) {
      return this.call("append", { items: await itemRids(items) });
    },
    async prepend(items) {
      return this.call("prepend", { items: await itemRids(items) });
    },
    async insert(items, position) {
      return this.call("insert", { items: await itemRids(items), position });
    },
    remove(item) {
      return this.call("remove", { item: item.rid });
    },
    async removeAt(position) {
      const removed = await this.call("remove_at", { position });
      return removed === null ? null : itemFrom(removed);
    },
    async items() {
      return (await this.call("items")).map(itemFrom);
    },
    async get(id) {
      const found = await this.call("get", { id });
      return found === null ? null : itemFrom(found);
    },
    popup(at, win) {
      const label = typeof win === "string" ? win : (win?.label ?? null);
      return this.call("popup", { window: label, at: at ?? null });
    },
  };

  async function newItem(ItemClass, kind, options = {}) {
    const opts = { ...options };
    if (typeof opts.action === "function") {
      const action = opts.action;
      opts.handler = new Channel((id) => action(id));
    }
    delete opts.action;
    if ("icon" in opts) opts.icon = await imageRid(opts.icon);
    if (Array.isArray(opts.items)) opts.items = await itemRids(opts.items);
    const [rid, id] = await invoke("plugin:menu|new", { kind, options: opts });
    return new ItemClass(rid, id, kind);
  }

  class MenuItem extends MenuItemBase {
    static new(options) {
      return newItem(MenuItem, "MenuItem", options);
    }
  }
  Object.assign(MenuItem.prototype, itemMethods);

  class CheckMenuItem extends MenuItemBase {
    static new(options) {
      return newItem(CheckMenuItem, "Check", options);
    }
    isChecked() {
      return this.call("is_checked");
    }
    setChecked(checked) {
      return this.call("set_checked", { checked });
    }
  }
  Object.assign(CheckMenuItem.prototype, itemMethods);

  class IconMenuItem extends MenuItemBase {
    static new(options) {
      return newItem(IconMenuItem, "Icon", options);
    }
    async setIcon(icon) {
      return this.call("set_icon", { icon: await imageRid(icon) });
    }
  }
  Object.assign(IconMenuItem.prototype, itemMethods);

  class PredefinedMenuItem extends MenuItemBase {
    static new(options) {
      return newItem(PredefinedMenuItem, "Predefined", options);
    }
  }
  Object.assign(PredefinedMenuItem.prototype, itemMethods);

  class Submenu extends MenuItemBase {
    static new(options) {
      return newItem(Submenu, "Submenu", options);
    }
    setAsWindowsMenuForNSApp() {
      return this.call("set_as_windows_menu_for_nsapp");
    }
    setAsHelpMenuForNSApp() {
      return this.call("set_as_help_menu_for_nsapp");
    }
  }
  Object.assign(Submenu.prototype, itemMethods, containerMethods);

  class Menu extends MenuItemBase {
    static new(options) {
      return newItem(Menu, "Menu", options);
    }
    static async default() {
      const [rid, id] = await invoke("plugin:menu|create_default");
      return new Menu(rid, id, "Menu");
    }
    async setAsWindowMenu(win) {
      const label = typeof win === "string" ? win : (win?.label ?? null);
      const previous = await this.call("set_as_window_menu", { window: label });
      return previous === null ? null : new Menu(previous[0], previous[1], "Menu");
    }
    setAsAppMenu() {
      return this.call("set_as_app_menu");
    }
  }
  Object.assign(Menu.prototype, containerMethods);

  const itemClasses = {
    Menu,
    Submenu,
    MenuItem,
    Check: CheckMenuItem,
    Icon: IconMenuItem,
    Predefined: PredefinedMenuItem,
  };

  function itemFrom({ rid, kind, id }) {
    return new (itemClasses[kind] ?? MenuItem)(rid, id, kind);
  }

  // Items given as objects of options are made first.
  async function toItem(item) {
    if (item instanceof MenuItemBase) return item;
    if (item === null || typeof item !== "object") throw new TypeError("not a menu item");
    if ("item" in item) return PredefinedMenuItem.new(item);
    if ("items" in item) return Submenu.new(item);
    if ("checked" in item) return CheckMenuItem.new(item);
    if ("icon" in item) return IconMenuItem.new(item);
    return MenuItem.new(item);
  }

  async function itemRids(items) {
    const list = Array.isArray(items) ? items : [items];
    return (await Promise.all(list.map(toItem))).map((item) => item.rid);
  }

  const menu = Object.freeze({
    Menu,
    Submenu,
    MenuItem,
    CheckMenuItem,
    IconMenuItem,
    PredefinedMenuItem,
  });

  class TrayIcon extends Resource {
    #id;
    constructor(rid, id) {
      super(rid);
      this.#id = id;
    }
    get id() {
      return this.#id;
    }
    static async new(options = {}) {
      const opts = { ...options };
      const action = typeof opts.action === "function" ? opts.action : null;
      delete opts.action;
      opts.handler = new Channel((event) => action?.(event));
      if ("icon" in opts) opts.icon = await imageRid(opts.icon);
      if (opts.menu instanceof Resource) opts.menu = opts.menu.rid;
      const [rid, id] = await invoke("plugin:tray|new", { options: opts });
      return new TrayIcon(rid, id);
    }
    static async getById(id) {
      const rid = await invoke("plugin:tray|get_by_id", { id });
      return rid === null ? null : new TrayIcon(rid, id);
    }
    static async removeById(id) {
      return invoke("plugin:tray|remove_by_id", { id });
    }
    #call(cmd, args = {}) {
      return invoke(`plugin:tray|${cmd}`, { rid: this.rid, ...args });
    }
    async setIcon(icon) {
      return this.#call("set_icon", { icon: await imageRid(icon) });
    }
    async setMenu(menuOrNull) {
      return this.#call("set_menu", { menu: menuOrNull?.rid ?? null });
    }
    async setTooltip(tooltip) {
      return this.#call("set_tooltip", { tooltip: tooltip ?? null });
    }
    async setTitle(title) {
      return this.#call("set_title", { title: title ?? null });
    }
    async setVisible(visible) {
      return this.#call("set_visible", { visible });
    }
    async setTempDirPath(path) {
      return this.#call("set_temp_dir_path", { path: path ?? null });
    }
    async setIconAsTemplate(asTemplate) {
      return this.#call("set_icon_as_template", { asTemplate });
    }
    async setIconWithAsTemplate(icon, asTemplate) {
      return this.#call("set_icon_with_as_template", { icon: await imageRid(icon), asTemplate });
    }
    async setShowMenuOnLeftClick(onLeft) {
      return this.#call("set_show_menu_on_left_click", { onLeft });
    }
  }

  const tray = Object.freeze({ TrayIcon });

  // ---- mocks ----

  // Stand-ins for a page that runs outside the shell; inside the shell the real bridge stays.
  let unmocked = null;

  function mockIPC(handler) {
    if (isPlivet()) return;
    const target = window.__PLIVET_INTERNALS__;
    if (unmocked === null) unmocked = { invoke: target.invoke };
    target.invoke = async (cmd, args, options) => handler(cmd, args, options);
  }

  function mockWindows(current) {
    if (isPlivet()) return;
    window.__PLIVET_INTERNALS__.metadata = {
      currentWindow: { label: current },
      currentWebview: { label: current },
    };
  }

  function clearMocks() {
    if (isPlivet() || unmocked === null) return;
    window.__PLIVET_INTERNALS__.invoke = unmocked.invoke;
    unmocked = null;
  }

  const mocks = Object.freeze({ mockIPC, mockWindows, clearMocks });

  // ---- the page API object ----

  const api = {};
  define(api, "core", core);
  define(api, "event", event);
  define(api, "window", windowNs);
  define(api, "webview", webview);
  define(api, "webviewWindow", webviewWindow);
  define(api, "app", app);
  define(api, "path", pathNs);
  define(api, "menu", menu);
  define(api, "tray", tray);
  define(api, "image", image);
  define(api, "dpi", dpi);
  define(api, "mocks", mocks);
  define(window, "__PLIVET__", api);
})();
