// Runs same_page.js against the browser stand-in and writes what the page saw as JSON, for
// the test that runs the same page in the program and compares:
//   node same_page_stand_in.mjs <plivet-stand-in.js> <same_page.js> <launch file as JSON>
// The answers given are those a page's own tests would give, answering everything it calls;
// the stand-in must still refuse what the program refuses.
import { readFileSync } from "node:fs";
import { webcrypto } from "node:crypto";
import vm from "node:vm";

const [standInPath, pagePath, launchJson] = process.argv.slice(2);
const launch = JSON.parse(launchJson);
const page = readFileSync(pagePath, "utf8");

const context = vm.createContext({ crypto: webcrypto, console, setTimeout, setInterval, clearInterval });
context.window = context;
vm.runInContext(readFileSync(standInPath, "utf8"), context);
const api = context.__PLIVET__;

let lastRid = 0;
function answers() {
  return {
    open_from_arg: launch,
    list_dir: [],
    read_text_file: "",
    write_text_file: null,
    dir_exists: false,
    pick_save_path: null,
    "plugin:window|set_title": null,
    "plugin:opener|open_path": null,
    read_txt_file: "",
    "plugin:menu|new": ({ options }) => {
      lastRid += 1;
      return [lastRid, options?.id ?? `menu-${lastRid}`];
    },
    "plugin:menu|set_as_window_menu": null,
    "plugin:tray|new": ({ options }) => [++lastRid, options.id],
  };
}

async function step(run) {
  try {
    return await run();
  } catch (e) {
    return { failed: String(e) };
  }
}

api.mocks.mockIPC(answers());
vm.runInContext(page, context);
const seen = {};
seen.first = await step(() => context.samePage.first());
seen.fired = await step(() => {
  api.mocks.activateMenuItem("same-save");
  api.mocks.activateMenuItem("same-save");
  api.mocks.scrollTray("same-tray", 1, "Down");
  return null;
});
seen.picked = await step(() => context.samePage.picked());
api.mocks.clearMocks();
api.mocks.mockIPC(answers());
vm.runInContext(page, context);
seen.second = await step(() => context.samePage.second());
process.stdout.write(JSON.stringify(seen));
