#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/page_scripts.h"
#include "program/stand_in_tables.h"
#include "shell/settings/program_settings.h"
#include "shell/settings/server_url.h"
#include "shell/startup/app_scheme.h"
#include "shell/startup/icon.h"
#include "shell/window_setup.h"
#include "support/temp_dir.h"

namespace {

TEST(ProgramSettings, WindowAndIdentity) {
  shell::ProgramSettings settings = shell::program_settings();
  EXPECT_EQ(settings.identity.name, "Zentrova Plivet");
  EXPECT_EQ(settings.identity.version, "0.1.0");
  EXPECT_EQ(settings.identity.identifier, "com.zentrova.plivet");
  EXPECT_EQ(settings.window.label, "main");
  EXPECT_EQ(settings.window.title, "Zentrova Plivet");
  EXPECT_EQ(settings.window.url, "plivet://localhost/index.html");
  EXPECT_EQ(settings.window.width, 1280);
  EXPECT_EQ(settings.window.height, 800);
  EXPECT_EQ(settings.window.min_width, 800);
  EXPECT_EQ(settings.window.min_height, 600);
  EXPECT_TRUE(settings.window.resizable);
  EXPECT_TRUE(settings.window.visible);
  EXPECT_EQ(settings.short_name, "zentrova-plivet");
}

TEST(ProgramSettings, TheRuntimeSetupCarriesTheWindowIconScriptsAndStartPage) {
  const shell::ProgramSettings settings = shell::program_settings();
  app::RuntimeSetup setup = shell::runtime_setup(settings, {});
  EXPECT_EQ(setup.icon_rgba, shell::default_window_icon());
  EXPECT_EQ(setup.page_scripts, bridge::page_scripts());
  shell::AssetTable assets = shell::embedded_assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets.begin()->first, "index.html");

  EXPECT_EQ(setup.window.url, "plivet://localhost/index.html");
  EXPECT_EQ(setup.window.width, 1280);
  EXPECT_EQ(setup.window.min_height, 600);
  EXPECT_EQ(setup.app_scheme, "plivet");
  EXPECT_EQ(setup.icon_width, 32);
  EXPECT_EQ(setup.icon_height, 32);
  ASSERT_TRUE(setup.serve_app_scheme);
  platform::SchemeReply reply = setup.serve_app_scheme("plivet://localhost/x/y?z");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, assets.begin()->second);
}

TEST(PageScripts, AllPresentInInjectionOrder) {
  const std::vector<std::string_view> expected = {
      "init.js",   "transport.js", "core.js",  "event.js",       "window.js",
      "app.js",    "path.js",      "image.js", "menu.js",        "tray.js",
      "dialog.js", "opener.js",    "mocks.js", "drag_region.js", "link_click.js"};
  ASSERT_EQ(bridge::kPageScriptNames, expected);
  std::vector<std::string> scripts = bridge::page_scripts();
  ASSERT_EQ(scripts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(expected[i]));
    EXPECT_FALSE(scripts[i].empty());
    EXPECT_EQ(scripts[i], bridge::page_script(expected[i]));
  }
  EXPECT_TRUE(bridge::page_script("missing.js").empty());
}

// The browser stand-in is the program's page scripts without those that need the program
// (the transport, drag regions, links), after its own preamble holding the program's tables,
// for a window "main".
TEST(PageScripts, TheBrowserStandInIsThePageScriptsWithoutTheProgram) {
  std::string expected = bridge::fill_page_script(
      testing_support::read_file(PLIVET_STAND_IN_PREAMBLE), "main", "main");
  const std::string placeholder = "\"__PLIVET_STAND_IN_TABLES__\"";
  ASSERT_NE(expected.find(placeholder), std::string::npos);
  expected.replace(expected.find(placeholder), placeholder.size(),
                   program::stand_in_tables().dump(2));
  for (std::string_view name : bridge::kPageScriptNames)
    if (name != "transport.js" && name != "drag_region.js" && name != "link_click.js")
      expected += bridge::fill_page_script(bridge::page_script(name), "main", "main");
  EXPECT_EQ(testing_support::read_file(PLIVET_STAND_IN), expected);
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(StartPage, EmbeddedDocument) {
  shell::AssetTable assets = shell::embedded_assets();
  auto it = assets.find("index.html");
  ASSERT_NE(it, assets.end());
  const std::string& page = it->second;
  EXPECT_TRUE(page.starts_with("<!doctype html>")) << page;
  EXPECT_TRUE(page.ends_with("</html>\n")) << page;
  for (unsigned char c : page) ASSERT_LT(c, 0x80) << "not ASCII";
  EXPECT_EQ(occurrences(page, shell::kBuiltInServerUrl), 1u) << page;
  EXPECT_EQ(page.find('@'), std::string::npos) << "placeholder left: " << page;
  EXPECT_EQ(occurrences(page, "<title>Zentrova Plivet</title>"), 1u);
  EXPECT_EQ(occurrences(page, "<meta charset=\"utf-8\">"), 1u);
  EXPECT_EQ(occurrences(page, "invoke(\"get_server_url\")"), 1u);
  EXPECT_EQ(occurrences(page, "<script>"), 1u);
}

}  // namespace
