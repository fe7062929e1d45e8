// The event namespace: listening to the program's events and the page's own.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "event")) return;
  const { invoke, transformCallback } = api.core;

  // Written in by the native side, which emits the events it names.
  const EVENT_PREFIX = "__PLIVET_EVENT_PREFIX__";

  const EVENT_NAME_MESSAGE =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  // Alphabetic or numeric in the Unicode sense, as the native side checks it.
  const EVENT_NAME = /^[\p{Alphabetic}\p{N}\-/:_]*$/u;

  function checkEventName(event) {
    if (typeof event !== "string" || !EVENT_NAME.test(event)) throw EVENT_NAME_MESSAGE;
  }

  const BuiltinEvent = Object.freeze({
    WINDOW_RESIZED: `${EVENT_PREFIX}resize`,
    WINDOW_MOVED: `${EVENT_PREFIX}move`,
    WINDOW_CLOSE_REQUESTED: `${EVENT_PREFIX}close-requested`,
    WINDOW_DESTROYED: `${EVENT_PREFIX}destroyed`,
    WINDOW_FOCUS: `${EVENT_PREFIX}focus`,
    WINDOW_BLUR: `${EVENT_PREFIX}blur`,
    WINDOW_SCALE_FACTOR_CHANGED: `${EVENT_PREFIX}scale-change`,
    WINDOW_THEME_CHANGED: `${EVENT_PREFIX}theme-changed`,
    WINDOW_CREATED: `${EVENT_PREFIX}window-created`,
    APP_SUSPENDED: `${EVENT_PREFIX}suspended`,
    APP_RESUMED: `${EVENT_PREFIX}resumed`,
    WEBVIEW_CREATED: `${EVENT_PREFIX}webview-created`,
    DRAG_ENTER: `${EVENT_PREFIX}drag-enter`,
    DRAG_OVER: `${EVENT_PREFIX}drag-over`,
    DRAG_DROP: `${EVENT_PREFIX}drag-drop`,
    DRAG_LEAVE: `${EVENT_PREFIX}drag-leave`,
    LAUNCH_FILE: `${EVENT_PREFIX}launch-file`,
  });

  const TargetKind = Object.freeze({
    Any: "Any",
    AnyLabel: "AnyLabel",
    App: "App",
    Window: "Window",
    Webview: "Webview",
    WebviewWindow: "WebviewWindow",
  });

  function listenTarget(target) {
    if (typeof target === "string") return { kind: "AnyLabel", label: target };
    if (target !== null && typeof target === "object") return target;
    return { kind: "Any" };
  }

  // event name -> (event id -> handler callback id)
  const listeners = new Map();

  async function unlisten(event, eventId) {
    const byId = listeners.get(event);
    const handlerId = byId?.get(eventId);
    if (handlerId !== undefined) {
      byId.delete(eventId);
      if (byId.size === 0) listeners.delete(event);
      window.__PLIVET_INTERNALS__.unregisterCallback(handlerId);
    }
    return invoke("plugin:event|unlisten", { event, eventId });
  }

  async function listen(event, handler, options) {
    checkEventName(event);
    const target = listenTarget(options?.target);
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", { event, target, handler: handlerId });
    } catch (e) {
      window.__PLIVET_INTERNALS__.unregisterCallback(handlerId);
      throw e;
    }
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(eventId, handlerId);
    return () => unlisten(event, eventId);
  }

  async function once(event, handler, options) {
    let done = false;
    return listen(
      event,
      (delivered) => {
        if (done) return;
        done = true;
        unlisten(event, delivered.id).catch(() => {});
        handler(delivered);
      },
      options,
    );
  }

  async function emit(event, payload) {
    checkEventName(event);
    await invoke("plugin:event|emit", { event, payload });
  }

  async function emitTo(target, event, payload) {
    checkEventName(event);
    const to = typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
    await invoke("plugin:event|emit_to", { target: to, event, payload });
  }

  const event = Object.freeze({ listen, once, emit, emitTo, BuiltinEvent, TargetKind });

  Object.defineProperty(api, "event", { value: event, enumerable: true });
})();
