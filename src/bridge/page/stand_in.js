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
// docs/page-reference.md ("The browser stand-in") says more.
(function () {
  "use strict";

  if (Object.hasOwn(window, "__PLIVET_INTERNALS__")) return;
  // Not the program: core.isPlivet() answers false, and the mocks answer the calls.
  Object.defineProperty(window, "isPlivet", { value: false, enumerable: true });
  Object.defineProperty(window, "__PLIVET_INTERNALS__", {
    value: {
      plugins: {},
      metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    },
    enumerable: true,
  });
})();
