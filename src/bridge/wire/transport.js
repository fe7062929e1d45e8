// The page half of the wire format: writes requests as the native reader (request.cpp) takes
// them and reads the replies the native writer (reply.cpp) makes.
//
// Request: the head alone when there are no arguments, else [head, body] or
// [head, body, headers]. The head is "<key> <callback id> <error id> <content type> <command>",
// the command last as it may hold blanks. Bodies by content type:
//   application/x-plivet-strings  [key, value, ...] for a plain object of string members
//   application/octet-stream      base64 text of a byte buffer
//   application/json              JSON text of anything else
// Reply: a plain success value (string, number, boolean, null) as it is; otherwise [ok, value]
// or [ok, body, content type] with a body of JSON text, plain text or base64 bytes. A long
// text comes in parts: [true, part, application/x-plivet-part, id] says that more follows,
// which the page asks for with a head alone of that content type and the id for a command;
// the last part comes as a plain string. The other way, a long string member of a call's
// arguments goes ahead of the call in parts, each [head, part] of content type
// application/x-plivet-upload whose command is "<id> <length of the string>"; the call's
// pairs hold the id, a number, in the string's place. Long base64 text of bytes goes the same
// way, its command "<id> <length> base64", and the id, a number, is then the call's body.
(function () {
  "use strict";

  const internals = window.__PLIVET_INTERNALS__;
  if (!internals || Object.prototype.hasOwnProperty.call(internals, "postMessage")) return;

  // The document's own key, handed to it by the native side once the document has committed
  // (these scripts also reach popups, which must never learn a window's key). It stays inside
  // this closure: a page that could read it could send requests as this document. Calls made
  // before it arrives wait for it.
  let invokeKey = null;
  const waiting = [];
  const TO_IPC = "__PLIVET_TO_IPC__";
  const STRINGS = "application/x-plivet-strings";
  const BYTES = "application/octet-stream";
  const JSON_TYPE = "application/json";
  const PART = "application/x-plivet-part";
  const UPLOAD = "application/x-plivet-upload";
  // UTF-16 units of a part: at most three times as many bytes of UTF-8.
  const PART_UNITS = 1 << 20;
  // Parts of long strings on their way at once. The program takes a batch of waiting messages
  // in one turn of its main loop: a few at a time, the window keeps drawing while they arrive.
  const PARTS_IN_FLIGHT = 2;
  let lastUpload = 0;

  // Captured before any page script runs, so that the page cannot swap the transport.
  let send = null;
  function connect() {
    if (send) return true;
    const handler = window.webkit?.messageHandlers?.plivetIpc;
    if (!handler || typeof handler.postMessage !== "function") return false;
    send = handler.postMessage.bind(handler);
    return true;
  }
  connect();

  // WebKit turns a string with a lone surrogate into text cut short at it; the page's own
  // TextEncoder writes U+FFFD in its place, and so does the bridge.
  function wellFormed(text) {
    return text.isWellFormed() ? text : text.toWellFormed();
  }

  // Only what the page gave can hold a lone surrogate: the key and content types are ASCII.
  function pageText(value) {
    return typeof value === "number" ? value : wellFormed(String(value));
  }

  function toBase64(bytes) {
    return bytes.toBase64();
  }

  // JSON.stringify writes a lone surrogate, in a key or a value, as an escape "\udXXX" (a pair
  // stays as it is); an escape after an odd number of backslashes is text, not one.
  const LONE_SURROGATE = /(?<!\\)((?:\\\\)*)\\ud[89a-f][0-9a-f]{2}/g;

  function jsonText(payload) {
    const text = JSON.stringify(payload, replacer) ?? "null";
    return text.includes("\\ud") ? text.replace(LONE_SURROGATE, "$1\\ufffd") : text;
  }

  function replacer(key, value) {
    if (value === null || typeof value !== "object") return value;
    if (typeof value[TO_IPC] === "function") return value[TO_IPC]();
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    return value;
  }

  // The common call without arguments, told without building the list of keys.
  const hasOwn = Object.hasOwn;
  function isEmpty(object) {
    for (const key in object) if (hasOwn(object, key)) return false;
    return true;
  }

  // A plain object of string members (a path, a document's text) travels as [key, value, ...]:
  // the strings then cross without being written out as JSON here and parsed there. It is the
  // same object JSON.stringify would give.
  function stringPairs(payload) {
    if (Object.getPrototypeOf(payload) !== Object.prototype) return null;
    if (isEmpty(payload)) return [];
    const pairs = [];
    for (const key of Object.keys(payload)) {
      const value = payload[key];
      if (typeof value !== "string") return null;
      pairs.push(wellFormed(key), wellFormed(value));
    }
    return pairs;
  }

  // [content type, body], or null for a call without arguments.
  function encodePayload(payload) {
    if (payload !== null && typeof payload === "object") {
      const pairs = stringPairs(payload);
      if (pairs) return pairs.length === 0 ? null : [STRINGS, pairs];
      if (payload instanceof ArrayBuffer) return [BYTES, toBase64(new Uint8Array(payload))];
      if (ArrayBuffer.isView(payload)) {
        return [
          BYTES,
          toBase64(new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength)),
        ];
      }
      if (Array.isArray(payload)) return [BYTES, toBase64(Uint8Array.from(payload))];
    }
    return [JSON_TYPE, jsonText(payload)];
  }

  function readBody(type, body) {
    if (type === JSON_TYPE) return JSON.parse(body);
    if (type === BYTES) return Uint8Array.fromBase64(body).buffer;
    return body;
  }

  function failureText(e) {
    return e?.message ?? String(e);
  }

  // Hands a reply to settle(request, ok, value); a call that the native side let go (no
  // reply) is never settled.
  function receive(request, reply, settle, parts) {
    if (reply === undefined) return;
    if (!Array.isArray(reply)) {
      if (parts) {
        parts.push(reply);
        reply = parts.join("");
      }
      settle(request, true, reply);
      return;
    }
    if (reply[2] === PART) {
      (parts ??= []).push(reply[1]);
      const head = `${invokeKey} ${pageText(request.callback)} ${pageText(request.error)} ${PART} ${reply[3]}`;
      exchange(request, head, settle, parts);
      return;
    }
    let value;
    try {
      value = reply.length > 2 ? readBody(reply[2], reply[1]) : reply[1];
    } catch (e) {
      settle(request, false, e);
      return;
    }
    settle(request, Boolean(reply[0]), value);
  }

  // Adds the messages that send a long string ahead of its call to `messages`, in order;
  // answers the id it goes under.
  function sendAhead(text, messages, kind) {
    const id = ++lastUpload;
    const head = `${invokeKey} 0 0 ${UPLOAD} ${id} ${text.length}${kind}`;
    for (let start = 0; start < text.length; ) {
      let end = Math.min(start + PART_UNITS, text.length);
      // The text is well formed: a pair of surrogates stays together.
      const last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) --end;
      messages.push([head, text.slice(start, end)]);
      start = end;
    }
    return id;
  }

  // Takes the long strings out of [key, value, ...] pairs, each replaced by the id it is sent
  // ahead under: the messages that send them, in order.
  function takeLongStrings(pairs) {
    const messages = [];
    for (let i = 1; i < pairs.length; i += 2)
      if (pairs[i].length > PART_UNITS) pairs[i] = sendAhead(pairs[i], messages, "");
    return messages;
  }

  function writeRequest(request, ahead) {
    const { cmd, callback, error, payload, options } = request;
    const encoded = encodePayload(payload);
    if (encoded && encoded[0] === STRINGS) ahead.push(...takeLongStrings(encoded[1]));
    // Long bytes too: their base64 text, which the program decodes once it is all there.
    if (encoded && encoded[0] === BYTES && encoded[1].length > PART_UNITS)
      encoded[1] = sendAhead(encoded[1], ahead, " base64");
    const type = encoded ? encoded[0] : JSON_TYPE;
    const head = `${invokeKey} ${pageText(callback)} ${pageText(error)} ${type} ${pageText(cmd)}`;
    const headers = options?.headers == null ? [] : Array.from(new Headers(options.headers));
    // Built as literals only: a method or setter the page put on a prototype must never get
    // to see the key.
    if (headers.length > 0) return [head, encoded ? encoded[1] : "{}", headers];
    return encoded ? [head, encoded[1]] : head;
  }

  // Sends one call; false when the transport is not there yet (the caller queues it). Its
  // answer, or the error value, goes to settle(request, ok, value), once at most.
  function postMessage(request, settle) {
    if (!connect()) return false;
    if (invokeKey === null) {
      waiting.push([request, settle]);
      return true;
    }
    let message;
    const ahead = [];
    try {
      message = writeRequest(request, ahead);
    } catch (e) {
      settle(request, false, e);
      return true;
    }
    inOrder(ahead, () => exchange(request, message, settle));
    return true;
  }

  // Calls go out in the order they were made, each after the parts of its long strings (sent in
  // order on one channel, they are all there when the call arrives); a call behind one whose
  // parts are still going waits for them.
  let sending = null;
  function inOrder(parts, sendCall) {
    if (sending === null && parts.length === 0) {
      sendCall();
      return;
    }
    const sent = (sending ?? Promise.resolve())
      .then(() => sendParts(parts))
      .catch(() => {})
      .then(sendCall);
    sending = sent;
    sent.then(() => {
      if (sending === sent) sending = null;
    });
  }

  async function sendParts(parts) {
    const inFlight = [];
    for (const part of parts) {
      inFlight.push(Promise.resolve(send(part)).catch(() => {}));
      if (inFlight.length >= PARTS_IN_FLIGHT) await inFlight.shift();
    }
  }

  // Sends one message of a call and takes its reply.
  function exchange(request, message, settle, parts) {
    let pending;
    try {
      pending = Promise.resolve(send(message));
    } catch (e) {
      settle(request, false, failureText(e));
      return;
    }
    pending.then(
      (reply) => receive(request, reply, settle, parts),
      (e) => settle(request, false, failureText(e)),
    );
  }

  // A later key replaces the earlier one: a document restored from the back-forward cache
  // commits again and gets a new key.
  function takeKey(key) {
    if (typeof key !== "string" || key === "") return;
    invokeKey = key;
    for (const [request, settle] of waiting.splice(0)) postMessage(request, settle);
  }

  for (const [name, value] of [
    ["postMessage", postMessage],
    ["takeKey", takeKey],
  ]) {
    Object.defineProperty(internals, name, {
      value,
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }
})();
