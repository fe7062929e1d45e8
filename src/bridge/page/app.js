// The app namespace: the application's identity and appearance.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "app")) return;
  const { invoke } = api.core;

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
      return rid == null ? null : new api.image.Image(rid);
    },
  });

  Object.defineProperty(api, "app", { value: app, enumerable: true });
})();
