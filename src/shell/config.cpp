/*
 * Puts together the program's fixed configuration and what the shell needs to run it.
 * build_application_context fills an AppContext from program_config, the assets, the icon, the
 * page scripts and the access rules, and stops the program if the compiled texts do not parse.
 * shell_context then turns that into the bridge's form, with callbacks that serve assets and equip
 * each window as it opens.
 */
#include "shell/config.h"

#include "bridge/access/decision.h"
#include "bridge/page_scripts.h"
#include "desktop/opener.h"
#include "platform/gobject_ptr.h"
#include "shell/accessibility.h"
#include "shell/downloads.h"
#include "shell/icon.h"
#include "shell/leave_box.h"
#include "shell/load_recovery.h"
#include "shell/new_windows.h"
#include "shell/permissions.h"
#include "shell/server_url.h"
#include "shell/window_habits.h"
#include "shell/window_state.h"

namespace shell {

namespace {

// Web addresses the program does not show itself go to the desktop's browser.
void open_in_browser(const std::string& url) {
  const std::vector<nlohmann::json> web{{{"url", "http://*"}}, {{"url", "https://*"}}};
  auto opened = desktop::open_url(url, std::nullopt, web);
  // The page is not told of a failure; it is only logged.
  if (!opened) g_warning("cannot open %s: %s", url.c_str(), opened.error().c_str());
}

}  // namespace

// Reads three numbers, then an optional "-" part and an optional "+" part. "1.2.3-rc+5" gives 1,
// 2, 3, "rc" and "5". Use `out` only when the answer is true: "1.2.3x" fills in the numbers before
// the stray x makes it fail.
bool parse_semantic_version(const std::string& text, SemanticVersion& out) {
  unsigned parts[3];
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // Each number needs a digit and no leading zero: "0.2.3" passes, "01.2.3" and "1..3" do not.
    if (at == start || (at - start > 1 && text[start] == '0')) return false;
    parts[i] = static_cast<unsigned>(std::stoul(text.substr(start, at - start)));
    if (i < 2) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  out = {parts[0], parts[1], parts[2], {}, {}};
  if (at < text.size() && text[at] == '-') {
    size_t end = text.find('+', at);
    // Without a "+", `end` is npos and the length becomes huge; substr cuts it at the end of the
    // text.
    out.pre_release = text.substr(at + 1, end - at - 1);
    at = end == std::string::npos ? text.size() : end;
  }
  if (at < text.size() && text[at] == '+') {
    out.build = text.substr(at + 1);
    at = text.size();
  }
  return at == text.size();
}

AppConfig program_config() {
  AppConfig config;
  config.window.label = "main";
  config.window.title = "Zentrova Plivet";
  config.window.url = std::string(kAppOrigin) + "/index.html";
  config.window.width = 1280;
  config.window.height = 800;
  config.window.min_width = 800;
  config.window.min_height = 600;
  config.window.resizable = true;
  config.window.visible = true;
  config.dev_url = kBuiltInServerUrl;
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"};
  return config;
}

AppContext build_application_context(AssetTable assets) {
  AppContext context;
  context.config = program_config();
  // These texts are constants; failing to parse them is a build defect.
  if (!parse_semantic_version(context.config.version, context.config.package_version) ||
      !g_uri_is_valid(context.config.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    // g_error ends the program after logging, so no context with a bad version or address is
    // returned.
    g_error("invalid compiled configuration");
  }
  context.assets = std::move(assets);
  context.icon_rgba = default_window_icon();
  context.page_scripts = bridge::page_scripts();
  context.access = bridge::program_access_rules();
  return context;
}

bridge::ShellContext shell_context(const AppContext& context) {
  bridge::ShellContext shell;
  shell.window = context.config.window;
  shell.app_scheme = kAppScheme;
  // The callback owns this copy of the table, so it does not depend on `context` staying alive.
  AssetTable assets = context.assets;
  shell.serve_app_scheme = [assets](const std::string& uri) {
    return serve_asset(assets, uri, kAppOrigin);
  };
  shell.page_scripts = context.page_scripts;
  shell.icon_rgba = context.icon_rgba;
  shell.icon_width = kIconSize;
  shell.icon_height = kIconSize;
  shell.access = context.access;
  // Website data in the program's own folders, never in a folder shared with other programs.
  const std::string& folder = context.config.short_name;
  platform::GCharPtr data(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
  platform::GCharPtr cache(g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr));
  shell.website_data = platform::WebsiteDataFolders{data.get(), cache.get()};
  // Runs for each opened window, so the delays and the main label are captured by value. Every
  // window gets the leave prompt, downloads, load recovery, permission rules and new window rules.
  shell.on_window_opened = [delays = context.config.retry_delays_seconds,
                            main_label = context.config.window.label](
                               bridge::App&, const std::shared_ptr<platform::WebViewHost>& host) {
    host->set_leave_prompt(ask_to_leave);
    attach_downloads(*host);
    attach_load_recovery(host, delays);
    attach_permission_rules(host);
    attach_new_window_rules(host, open_in_browser);
    // The rest is for the main window alone: the application is named once, and other windows do
    // not touch the saved window state.
    if (host->label() != main_label) return;
    name_accessible_application();
    add_window_habits(*host, window_state_path(), open_in_browser);
  };
  return shell;
}

}  // namespace shell
