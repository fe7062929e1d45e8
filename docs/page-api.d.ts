// The page API that Zentrova Plivet desktop puts on window.__PLIVET__ (page API 1.1.0).
// page-reference.md, beside this file, describes every command, answer and error; these give
// the shapes. Include this file in a page's TypeScript build, or reference it from JavaScript
// checked by the compiler (`/// <reference path="page-api.d.ts" />`).

declare namespace Plivet {
  /** Any value a command takes or answers: what JSON can hold, plus byte buffers. */
  type Value = unknown;
  /** A Window or its label. */
  type WindowRef = Window | string;

  // ---- core ----

  interface InvokeOptions {
    headers?: HeadersInit;
  }

  /** What `open_from_arg` answers for the launch file. */
  interface LaunchFile {
    content: string;
    /** The path as the first launch gave it; a later launch's path comes made absolute. */
    path: string;
  }

  /** No arguments: the command reads none. */
  type NoArgs = Record<string, never>;

  /** The program's own commands, each with the arguments it reads and the answer it resolves
   * with (page-reference.md, "Program commands", gives their error texts). */
  interface ProgramCommands {
    get_server_url: { args: NoArgs; answer: string };
    open_from_arg: { args: NoArgs; answer: LaunchFile | null };
    read_text_file: { args: { path: string }; answer: string };
    write_text_file: { args: { path: string; content: string }; answer: null };
    list_dir: { args: { path: string; ext: string }; answer: string[] };
    dir_exists: { args: { path: string }; answer: boolean };
    associate_files: { args: NoArgs; answer: string };
    pick_directory: { args: NoArgs; answer: string | null };
    pick_open_path: { args: NoArgs; answer: string | null };
    pick_save_path: { args: { filename: string }; answer: string | null };
    /** Whether this document is the one the program loaded by itself after the window's web
     * process ended unexpectedly: work the page kept is worth offering back. */
    document_follows_crash: { args: NoArgs; answer: boolean };
  }
  type ProgramCommand = keyof ProgramCommands;
  /** A built-in service's command: "plugin:<service>|<command>". */
  type ServiceCommand = `plugin:${string}|${string}`;
  type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView | number[];
  /** The rest of a program command's call: its arguments (optional when it reads none). */
  type ProgramCallRest<A> = A extends NoArgs
    ? [args?: NoArgs, options?: InvokeOptions]
    : [args: A, options?: InvokeOptions];

  /** A handler the native side sends messages to, in order, until it ends it. Menu items and
   * tray icons take one (`handler`); made for you when you give them `action`. */
  class Channel<T = unknown> {
    constructor(onmessage?: (message: T) => void);
    readonly id: number;
    onmessage: (message: T) => void;
    toJSON(): string;
  }

  /** Something the program holds for the page (an image, a menu item, a tray icon). */
  class Resource {
    constructor(rid: number);
    readonly rid: number;
    close(): Promise<null>;
  }

  class PluginListener {
    constructor(plugin: string, event: string, channelId: number);
    plugin: string;
    event: string;
    channelId: number;
    unregister(): Promise<unknown>;
  }

  interface Core {
    /** Calls one of the program's commands; resolves with its answer, rejects with its error
     * text (a string). */
    invoke<C extends ProgramCommand>(
      cmd: C,
      ...rest: ProgramCallRest<ProgramCommands[C]["args"]>
    ): Promise<ProgramCommands[C]["answer"]>;
    /** Calls a service's command; resolves with its answer (give its type as `T`), rejects with
     * its error text (a string). */
    invoke<T = unknown>(cmd: ServiceCommand, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;
    /** Registers a function the native side can call by number: what `plugin:event|listen`
     * takes as `handler`. Answers the number. */
    transformCallback<T = unknown>(callback?: (data: T) => void, once?: boolean): number;
    Channel: typeof Channel;
    Resource: typeof Resource;
    PluginListener: typeof PluginListener;
    /** @deprecated No service of this program sends to plugin listeners: for `app` the call
     * resolves and the listener never hears anything; for every other service it is refused. */
    addPluginListener<T = unknown>(this: never, plugin: string, event: string, cb: (payload: T) => void): Promise<PluginListener>;
    /** @deprecated Refused for every page: no service of this program has permissions. */
    checkPermissions(this: never, plugin: string): Promise<never>;
    /** @deprecated Refused for every page: no service of this program has permissions. */
    requestPermissions(this: never, plugin: string): Promise<never>;
    /** @deprecated The program serves no `asset:` address: the URL this answers loads nothing. */
    convertFileSrc(filePath: string, protocol?: string): string;
    /** True inside the program; false with the browser stand-in. */
    isPlivet(): boolean;
    readonly SERIALIZE_TO_IPC_FN: "__PLIVET_TO_IPC__";
  }

  // ---- event ----

  /** An event as a listener receives it. */
  interface Event<T = any> {
    event: string;
    /** The id `listen` answered; give it to unlisten. */
    id: number;
    payload: T;
  }
  type EventCallback<T = any> = (event: Event<T>) => void;
  type UnlistenFn = () => Promise<unknown>;
  type TargetKindName = "Any" | "AnyLabel" | "App" | "Window" | "Webview" | "WebviewWindow";
  type EventTarget =
    | string
    | { kind: "Any" }
    | { kind: "App" }
    | { kind: "AnyLabel" | "Window" | "Webview" | "WebviewWindow"; label: string };
  interface ListenOptions {
    target?: EventTarget;
  }

  /** A position in physical pixels of the web view. */
  interface DropPosition {
    x: number;
    y: number;
  }

  /** The program's events, each with the payload its listeners get (page-reference.md,
   * "Built-in events"). */
  interface BuiltinEventPayloads {
    "plivet://resize": { width: number; height: number };
    "plivet://move": { x: number; y: number };
    "plivet://focus": null;
    "plivet://blur": null;
    "plivet://scale-change": { scaleFactor: number; size: { width: number; height: number } };
    "plivet://theme-changed": Theme;
    "plivet://close-requested": null;
    "plivet://destroyed": null;
    "plivet://window-created": { label: string };
    "plivet://webview-created": { label: string };
    /** Files dragged over the web view: their paths (as the desktop names them) and where. */
    "plivet://drag-enter": { paths: string[]; position: DropPosition };
    "plivet://drag-over": { position: DropPosition };
    "plivet://drag-drop": { paths: string[]; position: DropPosition };
    "plivet://drag-leave": null;
    "plivet://launch-file": null;
  }
  type BuiltinEventName = keyof BuiltinEventPayloads;
  /** A page's own event name: any name but those of the program's events, whose payloads are
   * typed above. */
  type PageEventName<E extends string> = E extends BuiltinEventName ? never : E;

  interface EventNamespace {
    listen<E extends BuiltinEventName>(event: E, handler: EventCallback<BuiltinEventPayloads[E]>, options?: ListenOptions): Promise<UnlistenFn>;
    listen<T = unknown, E extends string = string>(event: PageEventName<E>, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
    once<E extends BuiltinEventName>(event: E, handler: EventCallback<BuiltinEventPayloads[E]>, options?: ListenOptions): Promise<UnlistenFn>;
    once<T = unknown, E extends string = string>(event: PageEventName<E>, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
    emit(event: string, payload?: unknown): Promise<void>;
    emitTo(target: EventTarget, event: string, payload?: unknown): Promise<void>;
    readonly BuiltinEvent: {
      readonly WINDOW_RESIZED: "plivet://resize";
      readonly WINDOW_MOVED: "plivet://move";
      readonly WINDOW_CLOSE_REQUESTED: "plivet://close-requested";
      readonly WINDOW_DESTROYED: "plivet://destroyed";
      readonly WINDOW_FOCUS: "plivet://focus";
      readonly WINDOW_BLUR: "plivet://blur";
      readonly WINDOW_SCALE_FACTOR_CHANGED: "plivet://scale-change";
      readonly WINDOW_THEME_CHANGED: "plivet://theme-changed";
      readonly WINDOW_CREATED: "plivet://window-created";
      /** @deprecated Never sent: a desktop program is not suspended. */
      readonly APP_SUSPENDED: "plivet://suspended";
      /** @deprecated Never sent: a desktop program is not suspended. */
      readonly APP_RESUMED: "plivet://resumed";
      readonly WEBVIEW_CREATED: "plivet://webview-created";
      readonly DRAG_ENTER: "plivet://drag-enter";
      readonly DRAG_OVER: "plivet://drag-over";
      readonly DRAG_DROP: "plivet://drag-drop";
      readonly DRAG_LEAVE: "plivet://drag-leave";
      readonly LAUNCH_FILE: "plivet://launch-file";
    };
    readonly TargetKind: { readonly [K in TargetKindName]: K };
  }

  // ---- dpi ----

  class LogicalSize {
    constructor(width: number, height: number);
    readonly type: "Logical";
    width: number;
    height: number;
    toPhysical(scaleFactor: number): PhysicalSize;
  }
  class PhysicalSize {
    constructor(width: number, height: number);
    readonly type: "Physical";
    width: number;
    height: number;
    toLogical(scaleFactor: number): LogicalSize;
  }
  class LogicalPosition {
    constructor(x: number, y: number);
    readonly type: "Logical";
    x: number;
    y: number;
    toPhysical(scaleFactor: number): PhysicalPosition;
  }
  class PhysicalPosition {
    constructor(x: number, y: number);
    readonly type: "Physical";
    x: number;
    y: number;
    toLogical(scaleFactor: number): LogicalPosition;
  }
  interface Dpi {
    LogicalSize: typeof LogicalSize;
    PhysicalSize: typeof PhysicalSize;
    LogicalPosition: typeof LogicalPosition;
    PhysicalPosition: typeof PhysicalPosition;
  }

  // ---- window, webview ----

  type Theme = "light" | "dark";

  class Window {
    constructor(label: string);
    label: string;
    title(): Promise<string>;
    innerSize(): Promise<PhysicalSize>;
    outerSize(): Promise<PhysicalSize>;
    innerPosition(): Promise<PhysicalPosition>;
    scaleFactor(): Promise<number>;
    isMaximized(): Promise<boolean>;
    isMinimized(): Promise<boolean>;
    isFullscreen(): Promise<boolean>;
    isVisible(): Promise<boolean>;
    isFocused(): Promise<boolean>;
    theme(): Promise<Theme>;
    /** @deprecated Refused for every page: the window's title is the program's name, "Zentrova
     * Plivet"; neither this nor the document's `<title>` changes it. */
    setTitle(this: never, title: string): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    setSize(this: never, size: LogicalSize | PhysicalSize): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    setFullscreen(this: never, fullscreen: boolean): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    maximize(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    unmaximize(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    toggleMaximize(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    minimize(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    show(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    hide(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    setFocus(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    center(this: never): Promise<never>;
    /** @deprecated Refused for every page: the window is the user's to size, move, show and close. */
    close(this: never): Promise<never>;
    startDragging(): Promise<null>;
    listen<E extends BuiltinEventName>(name: E, handler: EventCallback<BuiltinEventPayloads[E]>): Promise<UnlistenFn>;
    listen<T = unknown, E extends string = string>(name: PageEventName<E>, handler: EventCallback<T>): Promise<UnlistenFn>;
    once<E extends BuiltinEventName>(name: E, handler: EventCallback<BuiltinEventPayloads[E]>): Promise<UnlistenFn>;
    once<T = unknown, E extends string = string>(name: PageEventName<E>, handler: EventCallback<T>): Promise<UnlistenFn>;
    emit(name: string, payload?: unknown): Promise<void>;
  }
  interface WindowNamespace {
    Window: typeof Window;
    getCurrentWindow(): Window;
    getAllWindows(): Promise<Window[]>;
  }

  class Webview {
    constructor(label: string, windowLabel?: string);
    label: string;
    windowLabel: string;
    position(): Promise<PhysicalPosition>;
    size(): Promise<PhysicalSize>;
    /** @deprecated Refused for every page: the web view is the program's; the user zooms with Ctrl and +, - or 0. */
    setZoom(this: never, scaleFactor: number): Promise<never>;
    /** @deprecated Refused for every page: the web view is the program's. */
    setFocus(this: never): Promise<never>;
    /** @deprecated Refused for every page: the web view is the program's. */
    show(this: never): Promise<never>;
    /** @deprecated Refused for every page: the web view is the program's. */
    hide(this: never): Promise<never>;
    /** @deprecated Refused for every page: the web view is the program's. */
    close(this: never): Promise<never>;
    /** @deprecated Refused for every page: the user's website data is not a page's to clear. */
    clearAllBrowsingData(this: never): Promise<never>;
    listen<E extends BuiltinEventName>(name: E, handler: EventCallback<BuiltinEventPayloads[E]>): Promise<UnlistenFn>;
    listen<T = unknown, E extends string = string>(name: PageEventName<E>, handler: EventCallback<T>): Promise<UnlistenFn>;
  }
  interface WebviewNamespace {
    Webview: typeof Webview;
    getCurrentWebview(): Webview;
    getAllWebviews(): Promise<Webview[]>;
  }

  class WebviewWindow extends Window {
    readonly webview: Webview;
  }
  interface WebviewWindowNamespace {
    WebviewWindow: typeof WebviewWindow;
    getCurrentWebviewWindow(): WebviewWindow;
  }

  // ---- app ----

  interface App {
    getName(): Promise<string>;
    getVersion(): Promise<string>;
    getIdentifier(): Promise<string>;
    getShellVersion(): Promise<string>;
    getBundleType(): Promise<string | null>;
    /** @deprecated Refused for every page: the application is the user's to show and hide. */
    show(this: never): Promise<never>;
    /** @deprecated Refused for every page: the application is the user's to show and hide. */
    hide(this: never): Promise<never>;
    /** @deprecated Refused for every page: the theme follows the desktop's setting (`theme()` reads it). */
    setTheme(this: never, theme: Theme | null): Promise<never>;
    /** @deprecated Refused for every page: the program does not hand out its icon. */
    defaultWindowIcon(this: never): Promise<never>;
  }

  // ---- path ----

  interface PathNamespace {
    readonly BaseDirectory: {
      readonly Audio: 1;
      readonly Cache: 2;
      readonly Config: 3;
      readonly Data: 4;
      readonly LocalData: 5;
      readonly Document: 6;
      readonly Download: 7;
      readonly Picture: 8;
      readonly Public: 9;
      readonly Video: 10;
      readonly Resource: 11;
      readonly Temp: 12;
      readonly AppConfig: 13;
      readonly AppData: 14;
      readonly AppLocalData: 15;
      readonly AppCache: 16;
      readonly AppLog: 17;
      readonly Desktop: 18;
      readonly Executable: 19;
      readonly Font: 20;
      readonly Home: 21;
      readonly Runtime: 22;
      readonly Template: 23;
    };
    sep(): string;
    delimiter(): string;
    join(...paths: string[]): Promise<string>;
    resolve(...paths: string[]): Promise<string>;
    normalize(path: string): Promise<string>;
    dirname(path: string): Promise<string>;
    basename(path: string, ext?: string): Promise<string>;
    extname(path: string): Promise<string>;
    isAbsolute(path: string): Promise<boolean>;
    homeDir(): Promise<string>;
    appDataDir(): Promise<string>;
    appConfigDir(): Promise<string>;
    /** Rejects with "unknown path" where `~/.config/user-dirs.dirs` names no such folder. */
    documentDir(): Promise<string>;
    /** Rejects with "unknown path" where `~/.config/user-dirs.dirs` names no such folder. */
    downloadDir(): Promise<string>;
    tempDir(): Promise<string>;
  }

  // ---- image ----

  /** An image argument: an Image, its rid, a path, or the bytes of an encoded picture. */
  type ImageSource = Image | number | string | Uint8Array | ArrayBuffer | number[];

  class Image extends Resource {
    static new(rgba: Uint8Array | number[], width: number, height: number): Promise<Image>;
    static fromBytes(bytes: Uint8Array | ArrayBuffer | number[]): Promise<Image>;
    static fromPath(path: string): Promise<Image>;
    rgba(): Promise<Uint8Array>;
    size(): Promise<{ width: number; height: number }>;
  }
  interface ImageNamespace {
    Image: typeof Image;
  }

  // ---- menu ----

  type MenuItemKind = "Menu" | "Submenu" | "MenuItem" | "Check" | "Icon" | "Predefined";
  type PredefinedItem =
    | "Separator"
    | "Copy"
    | "Cut"
    | "Paste"
    | "SelectAll"
    | "Undo"
    | "Redo"
    | "Quit"
    | { About: { name?: string; version?: string; comments?: string; copyright?: string; website?: string } | null };
  type MenuPoint = { x: number; y: number } | LogicalPosition | PhysicalPosition;

  interface MenuItemOptions {
    id?: string;
    text?: string;
    enabled?: boolean;
    accelerator?: string;
    /** Called with the item's id each time the user activates it. */
    action?: (id: string) => void;
  }
  interface CheckMenuItemOptions extends MenuItemOptions {
    checked?: boolean;
  }
  interface IconMenuItemOptions extends MenuItemOptions {
    icon?: ImageSource | null;
  }
  interface PredefinedMenuItemOptions {
    item: PredefinedItem;
    text?: string;
    accelerator?: string;
  }
  type ItemOption =
    | MenuItemBase
    | MenuItemOptions
    | CheckMenuItemOptions
    | IconMenuItemOptions
    | PredefinedMenuItemOptions
    | SubmenuOptions;
  interface SubmenuOptions extends MenuItemOptions {
    items?: ItemOption[];
  }
  interface MenuOptions {
    id?: string;
    items?: ItemOption[];
  }

  class MenuItemBase extends Resource {
    constructor(rid: number, id: string, kind: MenuItemKind);
    readonly id: string;
    readonly kind: MenuItemKind;
  }
  interface ItemMethods {
    text(): Promise<string>;
    setText(text: string): Promise<null>;
    isEnabled(): Promise<boolean>;
    setEnabled(enabled: boolean): Promise<null>;
    setAccelerator(accelerator: string | null): Promise<null>;
  }
  type AnyMenuItem = Submenu | MenuItem | CheckMenuItem | IconMenuItem | PredefinedMenuItem;
  interface ContainerMethods {
    append(items: ItemOption | ItemOption[]): Promise<null>;
    prepend(items: ItemOption | ItemOption[]): Promise<null>;
    insert(items: ItemOption | ItemOption[], position: number): Promise<null>;
    remove(item: MenuItemBase): Promise<null>;
    removeAt(position: number): Promise<AnyMenuItem | null>;
    items(): Promise<AnyMenuItem[]>;
    get(id: string): Promise<AnyMenuItem | null>;
    popup(at?: MenuPoint | null, window?: WindowRef | null): Promise<null>;
  }

  interface MenuItem extends ItemMethods {}
  class MenuItem extends MenuItemBase {
    static new(options?: MenuItemOptions): Promise<MenuItem>;
  }
  interface CheckMenuItem extends ItemMethods {}
  class CheckMenuItem extends MenuItemBase {
    static new(options?: CheckMenuItemOptions): Promise<CheckMenuItem>;
    isChecked(): Promise<boolean>;
    setChecked(checked: boolean): Promise<null>;
  }
  interface IconMenuItem extends ItemMethods {}
  class IconMenuItem extends MenuItemBase {
    static new(options?: IconMenuItemOptions): Promise<IconMenuItem>;
    setIcon(icon: ImageSource | null): Promise<null>;
  }
  interface PredefinedMenuItem extends ItemMethods {}
  class PredefinedMenuItem extends MenuItemBase {
    static new(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem>;
  }
  interface Submenu extends ItemMethods, ContainerMethods {}
  class Submenu extends MenuItemBase {
    static new(options?: SubmenuOptions): Promise<Submenu>;
    /** @deprecated Always rejects: a windows menu of the application menu is not available on
     * this platform. */
    setAsWindowsMenuForNSApp(this: never): Promise<never>;
    /** @deprecated Always rejects: a help menu of the application menu is not available on this
     * platform. */
    setAsHelpMenuForNSApp(this: never): Promise<never>;
  }
  interface Menu extends ContainerMethods {}
  class Menu extends MenuItemBase {
    static new(options?: MenuOptions): Promise<Menu>;
    static default(): Promise<Menu>;
    /** Answers the menu bar it replaces, or null. */
    setAsWindowMenu(window?: WindowRef | null): Promise<Menu | null>;
    /** @deprecated Always rejects: an application menu is not available on this platform; use
     * `setAsWindowMenu`. */
    setAsAppMenu(this: never): Promise<never>;
  }
  interface MenuNamespace {
    Menu: typeof Menu;
    Submenu: typeof Submenu;
    MenuItem: typeof MenuItem;
    CheckMenuItem: typeof CheckMenuItem;
    IconMenuItem: typeof IconMenuItem;
    PredefinedMenuItem: typeof PredefinedMenuItem;
  }

  // ---- tray ----

  interface TrayIconEvent {
    type: string;
    id: string;
    [detail: string]: unknown;
  }
  interface TrayIconOptions {
    id?: string;
    icon?: ImageSource | null;
    menu?: Menu | number | null;
    tooltip?: string;
    title?: string;
    tempDirPath?: string;
    action?: (event: TrayIconEvent) => void;
  }
  class TrayIcon extends Resource {
    constructor(rid: number, id: string);
    readonly id: string;
    static new(options?: TrayIconOptions): Promise<TrayIcon>;
    static getById(id: string): Promise<TrayIcon | null>;
    static removeById(id: string): Promise<null>;
    setIcon(icon: ImageSource | null): Promise<null>;
    setMenu(menu: Menu | null): Promise<null>;
    setTooltip(tooltip: string | null): Promise<null>;
    setTitle(title: string | null): Promise<null>;
    setVisible(visible: boolean): Promise<null>;
    setTempDirPath(path: string | null): Promise<null>;
    /** Only `false`: a template tray icon is not available on this platform. */
    setIconAsTemplate(asTemplate: false): Promise<null>;
    /** Only `false`: a template tray icon is not available on this platform. */
    setIconWithAsTemplate(icon: ImageSource | null, asTemplate: false): Promise<null>;
    /** Only `true`: tray icons of this desktop always show their menu on a left click. */
    setShowMenuOnLeftClick(onLeft: true): Promise<null>;
  }
  interface TrayNamespace {
    TrayIcon: typeof TrayIcon;
  }

  // ---- dialog ----

  type MessageKind = "info" | "warning" | "error";
  type MessageButtons =
    | "Ok"
    | "OkCancel"
    | "YesNo"
    | "YesNoCancel"
    | { ok: string }
    | { ok: string; cancel: string }
    | { yes: string; no: string; cancel: string };
  interface MessageOptions {
    title?: string;
    kind?: MessageKind;
    okLabel?: string;
    buttons?: MessageButtons;
  }
  interface ConfirmOptions {
    title?: string;
    kind?: MessageKind;
    okLabel?: string;
    cancelLabel?: string;
  }
  interface DialogFilter {
    name: string;
    extensions: string[];
  }
  interface OpenOptions {
    title?: string;
    filters?: DialogFilter[];
    defaultPath?: string;
    multiple?: boolean;
    directory?: boolean;
    recursive?: boolean;
    canCreateDirectories?: boolean;
  }
  interface SaveOptions {
    title?: string;
    filters?: DialogFilter[];
    defaultPath?: string;
    canCreateDirectories?: boolean;
  }
  interface DialogNamespace {
    /** Answers the label of the button pressed: "Ok", "Cancel", "Yes", "No" or a custom one. */
    message(text: string, options?: string | MessageOptions): Promise<string>;
    ask(text: string, options?: string | ConfirmOptions): Promise<boolean>;
    confirm(text: string, options?: string | ConfirmOptions): Promise<boolean>;
    open(options?: OpenOptions): Promise<string | string[] | null>;
    save(options?: SaveOptions): Promise<string | null>;
  }

  // ---- opener ----

  interface OpenerNamespace {
    openUrl(url: string | URL, openWith?: string): Promise<void>;
    /** @deprecated Refused for every page: opening a file in another program could run it; `revealItemInDir` shows it in the file manager. */
    openPath(this: never, path: string, openWith?: string): Promise<never>;
    revealItemInDir(path: string | string[]): Promise<void>;
  }

  // ---- mocks ----

  /** An answer of the browser stand-in: a value, or a function of the call's arguments that
   * answers one (or a promise of one); a function that throws rejects the call with what it
   * threw. */
  type MockAnswer = unknown | ((args: any, options?: InvokeOptions) => unknown);
  type MockHandler = (cmd: string, args: any, options?: InvokeOptions) => unknown;

  interface Mocks {
    /** With the browser stand-in: answers the calls the program would let through (admitted,
     * within the limits, with their arguments) from a table of commands, or by a function.
     * Inside the program it does nothing. */
    mockIPC(handler: MockHandler | Record<string, MockAnswer>): void;
    /** With the browser stand-in: the label of the current window. */
    mockWindows(current: string): void;
    /** With the browser stand-in: delivers an event of the program to the page's listeners
     * that hear `target` (the current window unless given), as the program sends it. */
    emitEvent<E extends BuiltinEventName>(event: E, payload?: BuiltinEventPayloads[E], target?: EventTarget): void;
    emitEvent(event: string, payload?: unknown, target?: EventTarget): void;
    /** With the browser stand-in: the user picks the menu item `id` (made by `plugin:menu|new`
     * with a handler, as the menu helpers make it from `action`). */
    activateMenuItem(id: string): void;
    /** With the browser stand-in: the user scrolls over the tray icon `id`. */
    scrollTray(id: string, delta?: number, direction?: "Up" | "Down" | "Left" | "Right" | "Smooth"): void;
    /** With the browser stand-in: a later launch names `file`: the next `open_from_arg`
     * answers it, and the window's listeners hear `plivet://launch-file`. */
    launchFile(file: LaunchFile): void;
    /** With the browser stand-in: forgets the answers, the listeners, the menu items and tray
     * icons made, and the launch file taken, as a page loaded afresh finds them. */
    clearMocks(): void;
  }

  interface PageApi {
    /** The page API's version (page-reference.md keeps its changelog). */
    readonly version: string;
    readonly core: Core;
    readonly event: EventNamespace;
    readonly dpi: Dpi;
    readonly window: WindowNamespace;
    readonly webview: WebviewNamespace;
    readonly webviewWindow: WebviewWindowNamespace;
    readonly app: App;
    readonly path: PathNamespace;
    readonly image: ImageNamespace;
    readonly menu: MenuNamespace;
    readonly tray: TrayNamespace;
    readonly dialog: DialogNamespace;
    readonly opener: OpenerNamespace;
    readonly mocks: Mocks;
  }
}

interface Window {
  /** The page API: present on every top-level page the program shows (or with the browser
   * stand-in loaded), absent elsewhere. */
  readonly __PLIVET__?: Plivet.PageApi;
  readonly isPlivet?: boolean;
  /** The program's OK/Cancel box: the page goes on at once, and the promise tells the answer
   * (`true` for OK; `false` for Cancel, Escape, or a box the page may not show). Await it:
   * a promise is always true as a condition. */
  confirm(message?: string): Promise<boolean>;
  /** The program's message box with one OK button: shown, and the page goes on at once. */
  alert(message?: unknown): void;
  // prompt stays the web engine's own: a box that blocks the page until the user answers,
  // then the text entered or null, as the DOM library types it.
}
/** The program's OK/Cancel box (window.confirm): await its answer. */
declare function confirm(message?: string): Promise<boolean>;

/** The browser stand-in, imported for what it does: it puts the page API on the window. */
declare module "*plivet-stand-in.js" {}
