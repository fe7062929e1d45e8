// The mocks namespace: answers for the page API when no program carries the calls (the
// browser stand-in, stand_in.js). Inside the program every mock does nothing. This is the last
// script that adds to the page API object, so it also freezes that object.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "mocks")) return;
  const { isPlivet } = api.core;
  const internals = window.__PLIVET_INTERNALS__;

  // The page's answers: a function of (cmd, args, options), or null before mockIPC.
  let handler = null;

  // A table {command: value, or function of (args, options)} as a handler.
  function fromTable(table) {
    return (cmd, args, options) => {
      if (!Object.hasOwn(table, cmd)) throw `no answer for ${cmd} in the mocked commands`;
      const answer = table[cmd];
      return typeof answer === "function" ? answer(args, options) : answer;
    };
  }

  function mockIPC(answers) {
    if (isPlivet()) return;
    handler = typeof answers === "function" ? answers : fromTable(answers);
  }

  function mockWindows(current) {
    if (isPlivet()) return;
    internals.metadata = {
      currentWindow: { label: current },
      currentWebview: { label: current },
    };
  }

  function clearMocks() {
    if (isPlivet()) return;
    handler = null;
  }

  // Listeners the stand-in keeps itself, so that a page's listen, unlisten and emit work as in
  // the program and a test can deliver the program's events with emitEvent.
  const listeners = new Map(); // event id -> { event, callback }
  let lastEventId = 0;

  function emitEvent(event, payload = null) {
    if (isPlivet()) return;
    for (const [id, listener] of [...listeners]) {
      if (listener.event === event && internals.callbacks.has(listener.callback)) {
        internals.runCallback(listener.callback, { event, id, payload });
      }
    }
  }

  const EVENT_COMMANDS = {
    "plugin:event|listen": ({ event, handler: callback }) => {
      lastEventId += 1;
      listeners.set(lastEventId, { event, callback });
      return lastEventId;
    },
    "plugin:event|unlisten": ({ eventId }) => {
      listeners.delete(eventId);
      return null;
    },
    "plugin:event|emit": ({ event, payload }) => {
      emitEvent(event, payload);
      return null;
    },
    "plugin:event|emit_to": ({ event, payload }) => {
      emitEvent(event, payload);
      return null;
    },
  };

  // The arguments as the program would read them: channels as their "__CHANNEL__:<id>" text,
  // sizes and positions as {Logical: …} or {Physical: …}, byte buffers as arrays of numbers.
  function asSent(payload) {
    const text = JSON.stringify(payload ?? {}, (key, value) => {
      if (value === null || typeof value !== "object") return value;
      if (typeof value[api.core.SERIALIZE_TO_IPC_FN] === "function") {
        return value[api.core.SERIALIZE_TO_IPC_FN]();
      }
      if (value instanceof Map) return Object.fromEntries(value);
      if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
      if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer));
      return value;
    });
    return JSON.parse(text);
  }

  function answer(request) {
    const { cmd, options } = request;
    const payload = asSent(request.payload);
    if (Object.hasOwn(EVENT_COMMANDS, cmd)) return EVENT_COMMANDS[cmd](payload);
    if (handler === null) throw `no answer for ${cmd}: the page gave no mocked commands`;
    return handler(cmd, payload, options);
  }

  // Without the program nothing carries calls: the stand-in answers them, a turn later, as
  // the program would.
  if (!isPlivet() && !Object.hasOwn(internals, "postMessage")) {
    Object.defineProperty(internals, "postMessage", {
      value: (request, settle) => {
        Promise.resolve()
          .then(() => answer(request))
          .then(
            (value) => settle(request, true, value === undefined ? null : value),
            (e) => settle(request, false, e),
          );
        return true;
      },
    });
  }

  const mocks = Object.freeze({ mockIPC, mockWindows, emitEvent, clearMocks });

  Object.defineProperty(api, "mocks", { value: mocks, enumerable: true });
  Object.freeze(api);
})();
