// The mocks namespace: the browser stand-in's answers for the page API (stand_in.js keeps
// them). Inside the program every mock does nothing. This is the last script that adds to the
// page API object, so it also freezes that object.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "mocks")) return;

  // Only the stand-in has these; inside the program a mock finds none.
  function standIn(name) {
    return (...args) => {
      if (api.core.isPlivet()) return undefined;
      return window.__PLIVET_INTERNALS__.standIn?.[name](...args);
    };
  }

  const names = [
    "mockIPC",
    "mockWindows",
    "emitEvent",
    "activateMenuItem",
    "scrollTray",
    "launchFile",
    "clearMocks",
  ];
  const mocks = Object.freeze(Object.fromEntries(names.map((name) => [name, standIn(name)])));

  Object.defineProperty(api, "mocks", { value: mocks, enumerable: true });
  Object.freeze(api);
})();
