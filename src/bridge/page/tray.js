// The tray namespace: icons in the desktop's notification area.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "tray")) return;
  const { invoke, Channel, Resource } = api.core;
  const { imageRid } = window.__PLIVET_INTERNALS__;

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

  Object.defineProperty(api, "tray", { value: tray, enumerable: true });
})();
