// The browser stand-in: the program's page API in a plain browser, with answers the page gives.
// The build writes it out as plivet-stand-in.js: this preamble, then the page scripts
// (init.js and every family's, mocks.js last) as the program injects them, without the
// transport to the program. Load it before the page's own scripts, then give the answers:
//
//   <script src="plivet-stand-in.js"></script>
//   <script>
//     __PLIVET__.mocks.mockIPC({
//       open_from_arg: { path: "/tmp/notes.md", content: "| a |\n| - |\n| 1 |\n" },
//       read_text_file: ({ path }) => { throw `Lecture impossible de ${path} : not in the stand-in`; },
//     });
//   </script>
//
// It answers as the program answers a page of an origin the build trusts: what the access
// rules refuse, what breaks a limit of one call and what lacks an argument are refused with
// the program's texts before the page's answers are asked. The build writes those rules in
// from the program's own tables. docs/page-reference.md ("The browser stand-in") says more.
(function () {
  "use strict";

  if (Object.hasOwn(window, "__PLIVET_INTERNALS__")) return;

  // {admitted, refusal, arguments, argumentTexts, events, limits, limitTexts}: written by the
  // build.
  const TABLES = "__PLIVET_STAND_IN_TABLES__";
  const admitted = new Set(TABLES.admitted);
  const TO_IPC = "__PLIVET_TO_IPC__";
  const EVENT_PREFIX = "__PLIVET_EVENT_PREFIX__";
  const MAIN = "main";

  // Not the program: core.isPlivet() answers false, and the page's answers answer the calls.
  Object.defineProperty(window, "isPlivet", { value: false, enumerable: true });
  const internals = {
    plugins: {},
    metadata: { currentWindow: { label: MAIN }, currentWebview: { label: MAIN } },
  };
  Object.defineProperty(window, "__PLIVET_INTERNALS__", { value: internals, enumerable: true });

  function fill(template, values) {
    return template.replace(/\{(\w+)\}/g, (text, name) =>
      Object.hasOwn(values, name) ? values[name] : text,
    );
  }

  // A string of more than 64 bytes of UTF-8 is quoted by its start, cut between characters,
  // and its length, as the program does.
  function quote(text) {
    let bytes = 0;
    let cut = -1; // where the characters that fit in 64 bytes end, in UTF-16 units
    let at = 0;
    for (const character of text) {
      const point = character.codePointAt(0);
      const size = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
      if (cut < 0 && bytes + size > 64) cut = at;
      bytes += size;
      at += character.length;
    }
    if (cut < 0) return JSON.stringify(text);
    return `${JSON.stringify(text.slice(0, cut)).slice(0, -1)}\u2026" (${bytes} bytes)`;
  }

  // How the program's JSON reader names a value it did not expect.
  function describe(value) {
    if (value === null) return "null";
    if (typeof value === "boolean") return `boolean \`${value}\``;
    if (typeof value === "number") {
      return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
    }
    if (typeof value === "string") return `string ${quote(value)}`;
    return Array.isArray(value) ? "sequence" : "map";
  }

  // ---- what the page gave ----

  let handler = null; // a function of (cmd, args, options), or null before mockIPC
  let listeners = new Map(); // event id -> {event, target, callback}
  let lastEventId = 0;
  // The launch file: asked of the page's answers at the first open_from_arg, then null until
  // a later launch (mocks.launchFile) offers another.
  const ASK = Symbol("ask the page");
  let launch = ASK;
  // The channels of the menu items and tray icons made, by their ids, with the index of the
  // next message each sends.
  let channels = new Map();

  function reset() {
    handler = null;
    listeners = new Map();
    launch = ASK;
    channels = new Map();
    internals.metadata = { currentWindow: { label: MAIN }, currentWebview: { label: MAIN } };
  }

  // A table {command: value, or function of (args, options)} as a handler.
  function fromTable(table) {
    return (cmd, args, options) => {
      if (!Object.hasOwn(table, cmd)) throw `no answer for ${cmd} in the mocked commands`;
      const answer = table[cmd];
      return typeof answer === "function" ? answer(args, options) : answer;
    };
  }

  function pageAnswer(cmd, args, options) {
    if (handler === null) throw `no answer for ${cmd}: the page gave no mocked commands`;
    return handler(cmd, args, options);
  }

  // ---- events, as the program's event service keeps them ----

  function member(target, name) {
    return target !== null && typeof target === "object" && typeof target[name] === "string"
      ? target[name]
      : null;
  }

  function targetKind(target) {
    return typeof target === "string" ? "AnyLabel" : (member(target, "kind") ?? "Any");
  }

  function targetLabel(target) {
    return typeof target === "string" ? target : (member(target, "label") ?? "");
  }

  // Whether a listener that asked for `wanted` hears an event sent to `sent` (none: to all).
  function reaches(wanted, sent) {
    if (sent === undefined) return true;
    const sentKind = targetKind(sent);
    if (sentKind === "Any") return true;
    if (sentKind === "App") return ["Any", "App"].includes(targetKind(wanted));
    const label = targetLabel(sent);
    if (targetKind(wanted) === "Any") return internals.metadata.currentWebview.label === label;
    return targetLabel(wanted) === label;
  }

  function deliver(event, payload, target) {
    for (const [id, listener] of [...listeners]) {
      if (listener.event !== event || !reaches(listener.target, target)) continue;
      if (internals.callbacks.has(listener.callback)) {
        internals.runCallback(listener.callback, { event, id, payload: payload ?? null });
      }
    }
  }

  function windowTarget() {
    return { kind: "Window", label: internals.metadata.currentWindow.label };
  }

  // A channel's next message, indexed as the program sends it.
  function send(kind, id, message) {
    const channel = channels.get(`${kind}:${id}`);
    if (!channel) throw `no ${kind} ${id} has been made with a handler`;
    internals.runCallback(channel.id, { index: channel.next++, message });
  }

  function channelId(handlerText) {
    const match = /^__CHANNEL__:(\d+)$/.exec(String(handlerText));
    return match ? Number(match[1]) : null;
  }

  // ---- a call, judged as the program judges it ----

  // The arguments as the program would read them: channels as their "__CHANNEL__:<id>" text,
  // sizes and positions as {Logical: …} or {Physical: …}, byte buffers as arrays of numbers,
  // lone surrogates as U+FFFD. A byte buffer as the whole argument stays bytes.
  function asSent(payload) {
    const whole = payload ?? {};
    const bytes = whole instanceof ArrayBuffer || ArrayBuffer.isView(whole) || Array.isArray(whole);
    const text = JSON.stringify(whole, (key, value) => {
      // (A browser older than String.prototype.toWellFormed keeps the string as it is.)
      if (typeof value === "string") return value.toWellFormed?.() ?? value;
      if (value === null || typeof value !== "object") return value;
      if (typeof value[TO_IPC] === "function") return value[TO_IPC]();
      if (value instanceof Map) return Object.fromEntries(value);
      if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
      if (ArrayBuffer.isView(value)) {
        return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
      }
      return value;
    });
    return { bytes, value: JSON.parse(text ?? "null"), text: text ?? "null" };
  }

  // The bytes of a well-formed text in UTF-8, counted without writing them out.
  function utf8Length(text) {
    let bytes = text.length;
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      if (unit < 0x80) continue;
      if (unit >= 0xd800 && unit <= 0xdbff) {
        bytes += 2;
        i++;
      } else {
        bytes += unit >= 0x800 ? 2 : 1;
      }
    }
    return bytes;
  }

  // How deeply arrays and objects nest in `value`, counted up to past `limit`.
  function depthOf(value, limit) {
    let deepest = 0;
    const pending = [[value, 0]];
    while (pending.length > 0) {
      const [item, depth] = pending.pop();
      if (item === null || typeof item !== "object") continue;
      deepest = Math.max(deepest, depth + 1);
      if (deepest > limit) return deepest;
      for (const child of Object.values(item)) pending.push([child, depth + 1]);
    }
    return deepest;
  }

  // The limit of one call a payload breaks, as the program's reader tells it, or null. A plain
  // object of strings travels as texts, a byte buffer as bytes, anything else as JSON text.
  function brokenLimit(sent) {
    const { limits, limitTexts } = TABLES;
    if (sent.bytes) return sent.value.length > limits.textBytes ? limitTexts.textBytes : null;
    const object = sent.value;
    const strings =
      object !== null && typeof object === "object" && !Array.isArray(object) &&
      Object.values(object).every((v) => typeof v === "string");
    if (strings) {
      const members = Object.keys(object);
      if (members.length > limits.members) return limitTexts.members;
      // Each text up to the largest file the program reads; all of them a little further.
      let total = 0;
      for (const key of members) {
        const text = utf8Length(object[key]);
        if (text > limits.textBytes) return limitTexts.textBytes;
        total += utf8Length(key) + text;
        if (total > limits.payloadBytes) return limitTexts.payloadBytes;
      }
      return null;
    }
    if (utf8Length(sent.text) > limits.jsonBytes) return limitTexts.jsonBytes;
    return depthOf(object, limits.depth) > limits.depth ? limitTexts.depth : null;
  }

  function argumentsOf(sent) {
    const given = sent.value;
    return !sent.bytes && given !== null && typeof given === "object" ? given : {};
  }

  // The first argument error of a program command's call, or null.
  function argumentError(cmd, sent) {
    const texts = TABLES.argumentTexts;
    const object = argumentsOf(sent);
    for (const { key, path, expected } of TABLES.arguments[cmd] ?? []) {
      const names = { command: cmd, key, expected };
      if (sent.bytes) return fill(texts.bytesPayload, names);
      if (!Object.hasOwn(object, key)) return fill(texts.missing, names);
      const value = object[key];
      if (typeof value !== "string") {
        return fill(texts.invalidType, { ...names, found: describe(value) });
      }
      if (path && value.includes("\0")) return fill(texts.pathNul, names);
    }
    return null;
  }

  // The event service's checks of a call, in the order it reads `keys`; the first error, or
  // null.
  const EVENT_NAME = /^[\p{Alphabetic}\p{N}\-/:_]+$/u;
  function eventError(cmd, sent, keys) {
    const texts = TABLES.argumentTexts;
    const events = TABLES.events;
    const command = cmd.slice(cmd.indexOf("|") + 1);
    const object = argumentsOf(sent);
    for (const key of keys) {
      const names = { command, key };
      if (sent.bytes) return fill(texts.bytesPayload, names);
      const value = object[key];
      const wrongType = (expected) => fill(texts.invalidType, { ...names, expected, found: describe(value) });
      if (key === "payload") {
        const deep = depthOf(value ?? null, events.payloadDepth) > events.payloadDepth;
        if (deep) return fill(events.payloadTooDeep, { command });
        continue;
      }
      if (!Object.hasOwn(object, key)) return fill(texts.missing, names);
      if (key === "event") {
        if (typeof value !== "string") return wrongType(events.nameType);
        if (!EVENT_NAME.test(value)) return events.badName;
      } else if (key !== "target" && !(Number.isInteger(value) && value >= 0)) {
        return wrongType(events.idType);
      }
    }
    return null;
  }

  // What each event command reads, in order ("target" of listen is optional).
  const EVENT_KEYS = {
    "plugin:event|listen": ["event", "handler"],
    "plugin:event|unlisten": ["event", "eventId"],
    "plugin:event|emit": ["event", "payload"],
    "plugin:event|emit_to": ["target", "event", "payload"],
  };

  // The stand-in's own commands: events, the launch file, and the channels of menus and trays
  // noted on the way to the page's answers.
  const OWN = {
    "plugin:event|listen": ({ event, target, handler: callback }) => {
      lastEventId += 1;
      listeners.set(lastEventId, { event, target: target ?? { kind: "Any" }, callback });
      return lastEventId;
    },
    "plugin:event|unlisten": ({ eventId }) => {
      listeners.delete(eventId);
      return null;
    },
    "plugin:event|emit": ({ event, payload }) => {
      deliver(event, payload);
      return null;
    },
    "plugin:event|emit_to": ({ target, event, payload }) => {
      deliver(event, payload, target);
      return null;
    },
    open_from_arg: (args, options) => {
      const offered = launch;
      launch = null;
      return offered === ASK ? pageAnswer("open_from_arg", args, options) : offered;
    },
  };

  async function noteChannel(kind, args, answer) {
    const made = await answer;
    const id = Array.isArray(made) ? made[1] : undefined;
    const channel = channelId(args?.options?.handler);
    if (id !== undefined && channel !== null) {
      channels.set(`${kind}:${id}`, { id: channel, next: 0 });
    }
    return made;
  }

  function answer(request) {
    const { cmd, options } = request;
    if (!admitted.has(cmd)) throw fill(TABLES.refusal, { command: cmd });
    const sent = asSent(request.payload);
    const broken = brokenLimit(sent);
    if (broken) throw broken;
    const wrong = Object.hasOwn(EVENT_KEYS, cmd)
      ? eventError(cmd, sent, EVENT_KEYS[cmd])
      : argumentError(cmd, sent);
    if (wrong) throw wrong;
    const args = sent.bytes ? sent.value : sent.value ?? {};
    if (Object.hasOwn(OWN, cmd)) return OWN[cmd](args, options);
    const given = pageAnswer(cmd, args, options);
    if (cmd === "plugin:menu|new") return noteChannel("menu", args, given);
    if (cmd === "plugin:tray|new") return noteChannel("tray", args, given);
    return given;
  }

  // Nothing carries calls: the stand-in answers them, a turn later, as the program would.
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

  // What mocks.js (the page API's mocks namespace) calls in the stand-in.
  Object.defineProperty(internals, "standIn", {
    value: Object.freeze({
      mockIPC(answers) {
        handler = typeof answers === "function" ? answers : fromTable(answers);
      },
      mockWindows(current) {
        internals.metadata = {
          currentWindow: { label: current },
          currentWebview: { label: current },
        };
      },
      emitEvent(event, payload = null, target = windowTarget()) {
        deliver(event, payload, target);
      },
      activateMenuItem(id) {
        send("menu", id, id);
      },
      scrollTray(id, delta = 1, direction = "Down") {
        send("tray", id, { type: "Scroll", id, delta, direction });
      },
      launchFile(file) {
        launch = file;
        deliver(`${EVENT_PREFIX}launch-file`, null, windowTarget());
      },
      clearMocks: reset,
    }),
  });
})();
