// The page API object and its core namespace: calls, handlers and resources. Each family's
// script that follows adds its namespace to the object; the mocks script, the last of them,
// freezes it.
(function () {
  "use strict";

  const internals = window.__PLIVET_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(window, "__PLIVET__")) return;

  const SERIALIZE_TO_IPC_FN = "__PLIVET_TO_IPC__";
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

  // The page API's version: docs/page-reference.md keeps what each one changed.
  const VERSION = "1.1.0";

  const api = {};
  Object.defineProperty(api, "version", { value: VERSION, enumerable: true });
  Object.defineProperty(api, "core", { value: core, enumerable: true });
  Object.defineProperty(window, "__PLIVET__", { value: api, enumerable: true });
})();
