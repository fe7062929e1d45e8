// Elements marked with the drag-region attribute move the window on a left-button press and
// toggle its maximized state on a double click.
(function () {
  "use strict";

  if (!window.__PLIVET_INTERNALS__) return;

  const DRAG_ATTRIBUTE = "data-plivet-drag-region";

  const CLICKABLE_TAGS = new Set(["A", "BUTTON", "INPUT", "SELECT", "TEXTAREA", "LABEL", "SUMMARY"]);
  const CLICKABLE_ROLES = new Set([
    "button",
    "link",
    "menuitem",
    "tab",
    "checkbox",
    "radio",
    "switch",
    "option",
  ]);

  function isClickable(el) {
    if (CLICKABLE_TAGS.has(el.tagName.toUpperCase())) return true;
    if (el.hasAttribute("contenteditable") && el.getAttribute("contenteditable") !== "false") {
      return true;
    }
    if (el.hasAttribute("tabindex") && el.getAttribute("tabindex") !== "-1") return true;
    return CLICKABLE_ROLES.has(el.getAttribute("role"));
  }

  function wantsDrag(e) {
    const path = e.composedPath();
    const target = path[0];
    for (const node of path) {
      if (!(node instanceof Element)) continue;
      if (node.hasAttribute(DRAG_ATTRIBUTE)) {
        const value = node.getAttribute(DRAG_ATTRIBUTE);
        if (value === "deep") return true;
        if (value === "" || value === "true") return node === target;
        return false;
      }
      if (isClickable(node)) return false;
    }
    return false;
  }

  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
    if (!wantsDrag(e)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    const cmd = e.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    window.__PLIVET_INTERNALS__.invoke(`plugin:window|${cmd}`, {}).catch(() => {});
  });
})();
