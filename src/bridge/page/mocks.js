// The mocks namespace. This is the last script that adds to the page API object, so it also
// freezes that object.
(function () {
  "use strict";

  const api = window.__PLIVET__;
  if (!api || Object.isFrozen(api) || Object.hasOwn(api, "mocks")) return;
  const { isPlivet } = api.core;

  // Stand-ins for a page that runs outside the shell; inside the shell the real bridge stays.
  let unmocked = null;

  function mockIPC(handler) {
    if (isPlivet()) return;
    const target = window.__PLIVET_INTERNALS__;
    if (unmocked === null) unmocked = { invoke: target.invoke };
    target.invoke = async (cmd, args, options) => handler(cmd, args, options);
  }

  function mockWindows(current) {
    if (isPlivet()) return;
    window.__PLIVET_INTERNALS__.metadata = {
      currentWindow: { label: current },
      currentWebview: { label: current },
    };
  }

  function clearMocks() {
    if (isPlivet() || unmocked === null) return;
    window.__PLIVET_INTERNALS__.invoke = unmocked.invoke;
    unmocked = null;
  }

  const mocks = Object.freeze({ mockIPC, mockWindows, clearMocks });

  Object.defineProperty(api, "mocks", { value: mocks, enumerable: true });
  Object.freeze(api);
})();
