// Shell flag and bridge internals: the call primitive, the callback registry and the transport.
(function () {
  "use strict";

  // Written in by the native side before injection. The key stays inside this closure: a page
  // that could read it could forge requests from any document.
  const invokeKey = "__PLIVET_INVOKE_KEY__";
  const windowLabel = "__PLIVET_WINDOW_LABEL__";
  const webviewLabel = "__PLIVET_WEBVIEW_LABEL__";

  const TO_IPC = "__PLIVET_TO_IPC__";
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
  if (internals === null || typeof internals !== "object") {
    internals = { plugins: {} };
    define(window, "__PLIVET_INTERNALS__", internals);
  } else if (internals.plugins === null || typeof internals.plugins !== "object") {
    internals.plugins = {};
  }

  // Captured now, before any page script runs, so that the page cannot swap the transport.
  let send = null;
  function connect() {
    if (send) return true;
    const handler = window.webkit?.messageHandlers?.plivetIpc;
    if (!handler || typeof handler.postMessage !== "function") return false;
    send = handler.postMessage.bind(handler);
    return true;
  }
  connect();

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

  function replacer(key, value) {
    if (value === null || typeof value !== "object") return value;
    if (typeof value[TO_IPC] === "function") return value[TO_IPC]();
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    return value;
  }

  // A plain object of string members (a path, a document's text) is sent as
  // [key, value, ...]: the strings then cross without being written out as JSON here and
  // parsed again on the other side. JSON.stringify would give the same object for it.
  const STRING_PAIRS = "application/x-plivet-strings";

  function stringPairs(payload) {
    if (payload === null || typeof payload !== "object") return null;
    if (Object.getPrototypeOf(payload) !== Object.prototype) return null;
    const pairs = [];
    for (const key of Object.keys(payload)) {
      const value = payload[key];
      if (typeof value !== "string") return null;
      pairs.push(key, value);
    }
    return pairs;
  }

  function encodePayload(payload) {
    const pairs = stringPairs(payload);
    if (pairs) return { contentType: STRING_PAIRS, body: pairs };
    if (payload instanceof ArrayBuffer) {
      return { contentType: "application/octet-stream", body: new Uint8Array(payload) };
    }
    if (ArrayBuffer.isView(payload)) {
      return {
        contentType: "application/octet-stream",
        body: new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength),
      };
    }
    if (Array.isArray(payload)) {
      return { contentType: "application/octet-stream", body: Uint8Array.from(payload) };
    }
    return {
      contentType: "application/json",
      body: JSON.stringify(payload, replacer) ?? "null",
    };
  }

  function readBody(type, body) {
    const mime = String(type ?? "")
      .split(",")[0]
      .trim()
      .toLowerCase();
    if (mime === "application/json") return typeof body === "string" ? JSON.parse(body) : body;
    if (mime === "text/plain") return typeof body === "string" ? body : String(body);
    if (body instanceof ArrayBuffer) return body;
    if (ArrayBuffer.isView(body)) {
      return body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength);
    }
    if (Array.isArray(body)) return Uint8Array.from(body).buffer;
    return body;
  }

  function postMessage(request) {
    const { cmd, callback, error, payload, options } = request;
    let message;
    try {
      const { contentType, body } = encodePayload(payload);
      const headers = options?.headers == null ? [] : Array.from(new Headers(options.headers));
      // As the native side reads it: [head, payload, headers?], the head one string with the
      // command last. Few plain values cross the process boundary cheaper than many. Built
      // as literals only: a method or setter the page put on a prototype must never get to
      // see the key.
      const head = `${invokeKey} ${callback} ${error} ${contentType} ${cmd}`;
      message = headers.length > 0 ? [head, body, headers] : [head, body];
    } catch (e) {
      runCallback(error, e);
      return;
    }
    let pending;
    try {
      pending = send(message);
    } catch (e) {
      runCallback(error, e?.message ?? String(e));
      return;
    }
    // Without a reply promise the native side answers through runCallback instead.
    if (!pending || typeof pending.then !== "function") return;
    pending.then(
      (reply) => {
        // A reply WebKit settled on its own (the native side let the call go) carries nothing.
        if (!Array.isArray(reply)) return;
        // [ok, value] carries a plain value as it is; [ok, body, type] a body to read.
        const ok = reply[0];
        const body = reply[1];
        const value = reply.length > 2 ? readBody(reply[2], body) : body;
        runCallback(ok ? callback : error, value);
      },
      (e) => runCallback(error, e?.message ?? String(e)),
    );
  }

  const queue = [];
  let retryTimer = 0;

  function flushQueue() {
    if (!connect()) return;
    clearInterval(retryTimer);
    retryTimer = 0;
    while (queue.length > 0) postMessage(queue.shift());
  }

  function ipc(request) {
    if (queue.length === 0 && connect()) {
      postMessage(request);
      return;
    }
    queue.push(request);
    if (!retryTimer) retryTimer = setInterval(flushQueue, RETRY_MS);
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((response) => {
        unregisterCallback(error);
        resolve(response);
      }, true);
      const error = transformCallback((reason) => {
        unregisterCallback(callback);
        reject(reason);
      }, true);
      ipc({ cmd, callback, error, payload: args, options });
    });
  }

  const path = {};
  define(path, "sep", "/");
  define(path, "delimiter", ":");
  define(internals.plugins, "path", Object.freeze(path));

  define(
    internals,
    "metadata",
    Object.freeze({
      currentWindow: Object.freeze({ label: windowLabel }),
      currentWebview: Object.freeze({ label: webviewLabel }),
    }),
  );
  define(internals, "callbacks", callbacks);
  define(internals, "transformCallback", transformCallback);
  define(internals, "unregisterCallback", unregisterCallback);
  define(internals, "runCallback", runCallback);
  define(internals, "convertFileSrc", convertFileSrc);
  define(internals, "invoke", invoke);
  define(internals, "ipc", ipc);
  define(internals, "postMessage", postMessage);
  define(internals, "pattern", Object.freeze({ pattern: "brownfield" }));
})();
