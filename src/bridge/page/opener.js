// The opener namespace: links and files opened in other applications.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || typeof api !== "object") return;

  function invoke(cmd, args) {
    return window.__PLIVET_INTERNALS__.invoke(cmd, args);
  }

  async function openUrl(url, openWith) {
    await invoke("plugin:opener|open_url", { url, with: openWith });
  }

  async function openPath(path, openWith) {
    await invoke("plugin:opener|open_path", { path, with: openWith });
  }

  async function revealItemInDir(pathOrPaths) {
    const paths = typeof pathOrPaths === "string" ? [pathOrPaths] : pathOrPaths;
    await invoke("plugin:opener|reveal_item_in_dir", { paths });
  }

  if (!Object.prototype.hasOwnProperty.call(api, "opener")) {
    Object.defineProperty(api, "opener", {
      value: Object.freeze({ openUrl, openPath, revealItemInDir }),
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }
})();
