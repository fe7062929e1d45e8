// The window, web view and web-view window namespaces, and the sizes and positions they answer.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "window")) return;
  const { invoke, SERIALIZE_TO_IPC_FN } = api.core;
  const { listen, once, emit } = api.event;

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

  Object.defineProperty(api, "dpi", { value: dpi, enumerable: true });
  Object.defineProperty(api, "window", { value: windowNs, enumerable: true });
  Object.defineProperty(api, "webview", { value: webview, enumerable: true });
  Object.defineProperty(api, "webviewWindow", { value: webviewWindow, enumerable: true });
})();
