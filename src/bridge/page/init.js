// Shell flag and bridge internals: the call primitive and the callback registry. The transport
// that carries calls is the wire script's (wire/transport.js), which runs next.
(function () {
  "use strict";

  // Written in by the native side before injection.
  const windowLabel = "__PLIVET_WINDOW_LABEL__";
  const webviewLabel = "__PLIVET_WEBVIEW_LABEL__";

  const RETRY_MS = 50;

  function define(target, name, value) {
    Object.defineProperty(target, name, {
      value,
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }

  if (!Object.prototype.hasOwnProperty.call(window, "isPlivet")) define(window, "isPlivet", true);

  let internals = window.__PLIVET_INTERNALS__;
  // A second copy (the browser stand-in loaded by a page inside the program) leaves the
  // bridge as it is.
  if (internals !== null && typeof internals === "object" && Object.hasOwn(internals, "invoke")) {
    return;
  }
  if (internals === null || typeof internals !== "object") {
    internals = { plugins: {} };
    define(window, "__PLIVET_INTERNALS__", internals);
  } else if (internals.plugins === null || typeof internals.plugins !== "object") {
    internals.plugins = {};
  }

  const callbacks = new Map();

  function transformCallback(fn, once = false) {
    let id;
    do {
      id = crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    callbacks.set(
      id,
      once
        ? (data) => {
            callbacks.delete(id);
            return fn?.(data);
          }
        : (data) => fn?.(data),
    );
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const fn = callbacks.get(typeof id === "number" ? id : Number(id));
    if (fn) {
      fn(data);
    } else {
      console.warn(
        `[plivet] couldn't find callback id ${id}; the page may have reloaded while the call was running`,
      );
    }
  }

  function convertFileSrc(path, protocol = "asset") {
    return `${protocol}://localhost/${encodeURIComponent(path)}`;
  }

  // Ids of the bridge's own calls: counted, skipping those the registry holds.
  let lastId = 0;
  function nextId() {
    do {
      lastId = lastId >= 0xffffffff ? 1 : lastId + 1;
    } while (callbacks.has(lastId));
    return lastId;
  }

  function answer(request, ok, value) {
    const settle = callbacks.get(ok ? request.callback : request.error);
    callbacks.delete(request.callback);
    callbacks.delete(request.error);
    if (settle) settle(value);
  }

  // The transport (wire/transport.js) sends the call and hands its answer to `answer`; false
  // while the page's message handler is not there yet.
  function postMessage(request) {
    return internals.postMessage(request, answer) !== false;
  }

  const queue = [];
  let retryTimer = 0;

  function flushQueue() {
    while (queue.length > 0) {
      if (!postMessage(queue[0])) return;
      queue.shift();
    }
    clearInterval(retryTimer);
    retryTimer = 0;
  }

  function ipc(request) {
    if (queue.length === 0 && postMessage(request)) return;
    queue.push(request);
    if (!retryTimer) retryTimer = setInterval(flushQueue, RETRY_MS);
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = nextId();
      const error = nextId();
      callbacks.set(callback, resolve);
      callbacks.set(error, reject);
      ipc({ cmd, callback, error, payload: args, options });
    });
  }

  const path = {};
  define(path, "sep", "/");
  define(path, "delimiter", ":");
  define(internals.plugins, "path", Object.freeze(path));

  // The browser stand-in brings labels the page may change (mocks.mockWindows).
  if (!Object.hasOwn(internals, "metadata")) {
    define(
      internals,
      "metadata",
      Object.freeze({
        currentWindow: Object.freeze({ label: windowLabel }),
        currentWebview: Object.freeze({ label: webviewLabel }),
      }),
    );
  }
  define(internals, "callbacks", callbacks);
  define(internals, "transformCallback", transformCallback);
  define(internals, "unregisterCallback", unregisterCallback);
  define(internals, "runCallback", runCallback);
  define(internals, "convertFileSrc", convertFileSrc);
  define(internals, "invoke", invoke);
  define(internals, "ipc", ipc);
  define(internals, "pattern", Object.freeze({ pattern: "brownfield" }));
})();
