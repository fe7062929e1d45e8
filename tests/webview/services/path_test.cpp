/*
 * Calls the path functions from a page and compares their results with fixed strings or with what
 * GLib reports, so that arguments, answers and errors are checked across the whole bridge.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "support/test_app.h"

namespace {

using platform::Json;
using testing_support::TestApp;

constexpr const char* kPage = "plivet-test://localhost/path.html";

// The page's path namespace reaches the program's own path service through the bridge.
TEST(PathServiceBridge, PageCallsReachTheService) {
  TestApp::set_test_page("path.html", "<!doctype html><title>path</title>");
  TestApp t;
  ASSERT_TRUE(t.load(kPage));
  // settle() turns a rejection into an {err} value, so one failing call does not stop the rest and
  // both outcomes can be compared below.
  auto r = t.run(R"(
    const path = window.__PLIVET__.path;
    const settle = (p) => p.then((ok) => ({ok}), (err) => ({err}));
    return {
      join: await settle(path.join("notes", "2024/", "../drafts", "a.md")),
      basename: await settle(path.basename("/srv/notes/a.table.md", ".md")),
      extname: await settle(path.extname("/srv/notes/a.table.md")),
      none: await settle(path.extname("/srv/notes/README")),
      absolute: await settle(path.isAbsolute("notes/a.md")),
      home: await settle(path.homeDir()),
      config: await settle(path.appConfigDir()),
      badArgs: await settle(window.__PLIVET__.core.invoke("plugin:path|normalize", {path: 7})),
    };
  )");
  ASSERT_TRUE(r.ok) << r.error;
  // The ".." cancels the "2024/" before it: notes/2024/../drafts/a.md becomes notes/drafts/a.md.
  EXPECT_EQ(r.value["join"], Json({{"ok", "notes/drafts/a.md"}}));
  // Just the given ending is removed, so the inner ".table" stays.
  EXPECT_EQ(r.value["basename"], Json({{"ok", "a.table"}}));
  EXPECT_EQ(r.value["extname"], Json({{"ok", "md"}}));
  EXPECT_EQ(r.value["none"], Json({{"err", "path has no extension"}}));
  EXPECT_EQ(r.value["absolute"], Json({{"ok", false}}));
  // Home and config directories differ between machines, so the expected values are taken from
  // GLib at run time.
  EXPECT_EQ(r.value["home"], Json({{"ok", g_get_home_dir()}}));
  // g_build_filename() returns newly allocated text, which the pointer frees.
  platform::GCharPtr config(
      g_build_filename(g_get_user_config_dir(), "com.zentrova.plivet", nullptr));
  EXPECT_EQ(r.value["config"], Json({{"ok", config.get()}}));
  EXPECT_EQ(r.value["badArgs"],
            Json({{"err",
                   "invalid args `path` for command `normalize`: invalid type: integer `7`, "
                   "expected a string"}}));
}

}  // namespace
