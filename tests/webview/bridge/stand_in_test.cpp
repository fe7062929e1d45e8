// The browser stand-in answers as the program does: the same small page (tests/page/
// same_page.js) runs in the program's web view, at an origin the program trusts, and in the
// stand-in under node (same_page_stand_in.mjs), and must see the same in both.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "support/http_server.h"
#include "support/menus.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/tray_watcher.h"
#include "support/wait.h"

namespace {

using platform::Json;
using testing_support::HttpServer;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

constexpr const char* kLaunchText = "| a |\n| - |\n| 1 |\n";

// What the page saw in the stand-in, given the same launch file.
Json seen_in_stand_in(const Json& launch) {
  std::string launch_json = launch.dump();
  const char* argv[] = {PLIVET_NODE,      PLIVET_SAME_PAGE_STAND_IN, PLIVET_STAND_IN,
                        PLIVET_SAME_PAGE, launch_json.c_str(),       nullptr};
  platform::ErrorSlot error;
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                          nullptr, &out, &err, &status, error.out());
  platform::GCharPtr out_text(out), err_text(err);
  if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
    ADD_FAILURE() << "node: " << error.message() << (err ? err : "");
    return nullptr;
  }
  return Json::parse(out ? out : "", nullptr, false);
}

Json step(TestApp& t, const std::string& body) {
  auto r = t.run(body, 60000);
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

TEST(StandIn, AnswersTheSamePageAsTheProgram) {
  if (std::string(PLIVET_NODE).empty()) GTEST_SKIP() << "node was not found when configuring";
  TempDir dir;
  const std::string launch_path = dir / "launch.md";
  testing_support::write_file(launch_path, kLaunchText);
  HttpServer server;
  server.page("/same.html", "<!doctype html><title>same</title><script>" +
                                testing_support::read_file(PLIVET_SAME_PAGE) + "</script>");
  TestApp t{TestApp::Options{
      .launch_file = launch_path, .visible = true, .trusted_origins = {server.origin()}}};

  testing_support::StandInWatcher tray_host;
  ASSERT_TRUE(t.load(server.origin() + "/same.html"));
  Json program;
  program["first"] = step(t, "return await samePage.first();");
  // The user picks the item twice from the window's menu bar, and scrolls down over the icon.
  GtkWidget* item = testing_support::find_menu_item(GTK_WIDGET(t.page().window()), "same-save");
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  ASSERT_TRUE(spin_until([&] { return !tray_host.items().empty(); }));
  const auto icon = tray_host.items().back();
  tray_host.call(icon.sender, icon.path, "org.kde.StatusNotifierItem", "Scroll",
                 g_variant_new("(is)", 1, "vertical"));
  EXPECT_TRUE(spin_until([&] {
    Json picked = step(t, "return samePage.picked();");
    return picked["menu"].size() == 2 && picked["tray"].size() == 1;
  })) << "the page did not hear the picks and the scroll";
  program["fired"] = nullptr;
  program["picked"] = step(t, "return samePage.picked();");
  // Afresh: the page is loaded again.
  ASSERT_TRUE(t.load(server.origin() + "/same.html"));
  program["second"] = step(t, "return await samePage.second();");

  Json stand_in = seen_in_stand_in(Json{{"content", kLaunchText}, {"path", launch_path}});
  ASSERT_TRUE(stand_in.is_object()) << stand_in.dump();
  // Case by case, so that a difference names its case.
  for (const auto& [what, answer] : program["first"]["refused"].items()) {
    SCOPED_TRACE(what);
    EXPECT_EQ(stand_in["first"]["refused"][what], answer);
  }
  for (const char* part : {"launch", "targets", "menu", "tray"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(stand_in["first"][part], program["first"][part]);
  }
  for (const char* part : {"fired", "picked", "second"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(stand_in[part], program[part]);
  }
}

}  // namespace
