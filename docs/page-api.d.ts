// The page API that Zentrova Plivet desktop puts on window.__PLIVET__ (page API 1.0.0).
// docs/page-reference.md describes every command, answer and error; these declarations give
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
    /** Calls a command; resolves with its answer, rejects with its error text (a string).
     * `invoke<boolean>("document_follows_crash")` answers whether this document is the one the
     * program loaded by itself after the web process ended unexpectedly. */
    invoke<T = any>(cmd: string, args?: Record<string, unknown> | ArrayBuffer | ArrayBufferView | number[], options?: InvokeOptions): Promise<T>;
    /** Registers a function the native side can call by number: what `plugin:event|listen`
     * takes as `handler`. Answers the number. */
    transformCallback<T = unknown>(callback?: (data: T) => void, once?: boolean): number;
    Channel: typeof Channel;
    Resource: typeof Resource;
    PluginListener: typeof PluginListener;
    addPluginListener<T = unknown>(plugin: string, event: string, cb: (payload: T) => void): Promise<PluginListener>;
    checkPermissions<T = unknown>(plugin: string): Promise<T>;
    requestPermissions<T = unknown>(plugin: string): Promise<T>;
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

  interface EventNamespace {
    listen<T = any>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
    once<T = any>(event: string, handler: EventCallback<T>, options?: ListenOptions): Promise<UnlistenFn>;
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
      readonly APP_SUSPENDED: "plivet://suspended";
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
    setTitle(title: string): Promise<null>;
    setSize(size: LogicalSize | PhysicalSize): Promise<null>;
    setFullscreen(fullscreen: boolean): Promise<null>;
    maximize(): Promise<null>;
    unmaximize(): Promise<null>;
    toggleMaximize(): Promise<null>;
    minimize(): Promise<null>;
    show(): Promise<null>;
    hide(): Promise<null>;
    setFocus(): Promise<null>;
    center(): Promise<null>;
    close(): Promise<null>;
    startDragging(): Promise<null>;
    listen<T = any>(name: string, handler: EventCallback<T>): Promise<UnlistenFn>;
    once<T = any>(name: string, handler: EventCallback<T>): Promise<UnlistenFn>;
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
    setZoom(scaleFactor: number): Promise<null>;
    setFocus(): Promise<null>;
    show(): Promise<null>;
    hide(): Promise<null>;
    close(): Promise<null>;
    clearAllBrowsingData(): Promise<null>;
    listen<T = any>(name: string, handler: EventCallback<T>): Promise<UnlistenFn>;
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
    show(): Promise<null>;
    hide(): Promise<null>;
    setTheme(theme: Theme | null): Promise<null>;
    defaultWindowIcon(): Promise<Image | null>;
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
    documentDir(): Promise<string>;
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
    setAsWindowsMenuForNSApp(): Promise<null>;
    setAsHelpMenuForNSApp(): Promise<null>;
  }
  interface Menu extends ContainerMethods {}
  class Menu extends MenuItemBase {
    static new(options?: MenuOptions): Promise<Menu>;
    static default(): Promise<Menu>;
    /** Answers the menu bar it replaces, or null. */
    setAsWindowMenu(window?: WindowRef | null): Promise<Menu | null>;
    setAsAppMenu(): Promise<null>;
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
    setIconAsTemplate(asTemplate: boolean): Promise<null>;
    setIconWithAsTemplate(icon: ImageSource | null, asTemplate: boolean): Promise<null>;
    setShowMenuOnLeftClick(onLeft: boolean): Promise<null>;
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
    openPath(path: string, openWith?: string): Promise<void>;
    revealItemInDir(path: string | string[]): Promise<void>;
  }

  // ---- mocks ----

  /** An answer of the browser stand-in: a value, or a function of the call's arguments that
   * answers one (or a promise of one); a function that throws rejects the call with what it
   * threw. */
  type MockAnswer = unknown | ((args: any, options?: InvokeOptions) => unknown);
  type MockHandler = (cmd: string, args: any, options?: InvokeOptions) => unknown;

  interface Mocks {
    /** With the browser stand-in: answers calls from a table of commands, or by a function.
     * Inside the program it does nothing. */
    mockIPC(handler: MockHandler | Record<string, MockAnswer>): void;
    /** With the browser stand-in: the label of the current window. */
    mockWindows(current: string): void;
    /** With the browser stand-in: delivers an event to the page's listeners of `event`. */
    emitEvent(event: string, payload?: unknown): void;
    clearMocks(): void;
  }

  interface PageApi {
    /** The page API's version (docs/page-reference.md keeps its changelog). */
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
}

/** The browser stand-in, imported for what it does: it puts the page API on the window. */
declare module "*plivet-stand-in.js" {}
