// The menu namespace: menu bars, context menus and their items.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "menu")) return;
  const { invoke, Channel, Resource } = api.core;
  const { imageRid } = window.__PLIVET_INTERNALS__;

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

  Object.defineProperty(api, "menu", { value: menu, enumerable: true });
})();
