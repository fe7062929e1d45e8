// Links meant for a new window (target "_blank", or Ctrl/Shift held) go to the desktop's
// default application instead of the window.
(function () {
  "use strict";

  const internals = window.__PLIVET_INTERNALS__;
  if (!internals) return;

  const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

  // SVG links carry animated strings instead of plain ones.
  function text(value) {
    if (typeof value === "string") return value;
    return typeof value?.baseVal === "string" ? value.baseVal : "";
  }

  // Bubble phase on the window, so that a handler of the page on the link itself runs first and
  // can keep the click for itself by preventing its default action.
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e
      .composedPath()
      .find((node) => node instanceof Element && node.nodeName.toUpperCase() === "A");
    if (!link) return;
    const href = text(link.href);
    if (!href) return;
    if (!(text(link.target) === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!EXTERNAL_SCHEMES.has(url.protocol)) return;
    e.preventDefault();
    try {
      internals.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
    } catch {
      // A failed open shows nothing; the click is already taken from the web view.
    }
  });
})();
