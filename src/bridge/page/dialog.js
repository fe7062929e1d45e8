// The dialog namespace, and native message boxes behind window.alert and window.confirm.
(function () {
  "use strict";

  const internals = window.__PLIVET_INTERNALS__;
  if (!internals) return;

  function invoke(cmd, args) {
    return window.__PLIVET_INTERNALS__.invoke(cmd, args);
  }

  function optionsOf(options) {
    return typeof options === "string" ? { title: options } : options;
  }

  function wireButtons(buttons) {
    if (typeof buttons === "string") return buttons;
    if (buttons === null || typeof buttons !== "object") return undefined;
    if ("ok" in buttons && "cancel" in buttons) {
      return { OkCancelCustom: [buttons.ok, buttons.cancel] };
    }
    if ("yes" in buttons && "no" in buttons && "cancel" in buttons) {
      return { YesNoCancelCustom: [buttons.yes, buttons.no, buttons.cancel] };
    }
    if ("ok" in buttons) return { OkCustom: buttons.ok };
    return undefined;
  }

  function messageArgs(text, opts, buttons) {
    return { message: String(text), title: opts?.title?.toString(), kind: opts?.kind, buttons };
  }

  async function message(text, options) {
    const opts = optionsOf(options);
    if (opts && !opts.buttons && opts.okLabel) opts.buttons = { ok: opts.okLabel };
    return invoke("plugin:dialog|message", messageArgs(text, opts, wireButtons(opts?.buttons)));
  }

  // ask and confirm differ only in their default labels and their plain button set.
  async function question(text, options, defaults) {
    const opts = optionsOf(options);
    const custom = opts?.okLabel != null || opts?.cancelLabel != null;
    const okLabel = opts?.okLabel ?? defaults.ok;
    const buttons = custom
      ? { OkCancelCustom: [okLabel, opts?.cancelLabel ?? defaults.cancel] }
      : defaults.plain;
    const answer = await invoke("plugin:dialog|message", messageArgs(text, opts, buttons));
    return answer === okLabel;
  }

  function ask(text, options) {
    return question(text, options, { ok: "Yes", cancel: "No", plain: "YesNo" });
  }

  function confirm(text, options) {
    return question(text, options, { ok: "Ok", cancel: "Cancel", plain: "OkCancel" });
  }

  async function open(options = {}) {
    if (typeof options === "object") Object.freeze(options);
    return invoke("plugin:dialog|open", { options });
  }

  async function save(options = {}) {
    if (typeof options === "object") Object.freeze(options);
    return invoke("plugin:dialog|save", { options });
  }

  const api = window.__PLIVET__;
  if (api && typeof api === "object" && !Object.prototype.hasOwnProperty.call(api, "dialog")) {
    Object.defineProperty(api, "dialog", {
      value: Object.freeze({ message, ask, confirm, open, save }),
      writable: false,
      configurable: false,
      enumerable: true,
    });
  }

  // The page must not block on a native box, so alert returns at once and its answer is dropped.
  window.alert = function alert(value) {
    invoke("plugin:dialog|message", { message: String(value) }).catch(() => {});
  };

  // A real answer instead of the browser's blocking box: resolves true only for "Ok"; a refused
  // or failed call counts as not confirmed.
  window.confirm = function confirm(value) {
    return invoke("plugin:dialog|message", { message: String(value), buttons: "OkCancel" }).then(
      (answer) => answer === "Ok",
      () => false,
    );
  };
})();
