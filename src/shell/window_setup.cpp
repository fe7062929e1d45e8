#include "shell/window_setup.h"

#include "bridge/page_scripts.h"
#include "desktop/opener.h"
#include "platform/gobject_ptr.h"
#include "platform/sandbox.h"
#include "shell/downloads/downloads.h"
#include "shell/habits/window_habits.h"
#include "shell/habits/window_state.h"
#include "shell/loading/load_recovery.h"
#include "shell/page_rules/leave_box.h"
#include "shell/page_rules/loopback_trust.h"
#include "shell/page_rules/new_windows.h"
#include "shell/page_rules/permissions.h"
#include "shell/page_rules/server_guards.h"
#include "shell/startup/accessibility.h"
#include "shell/startup/icon.h"

namespace shell {

namespace {

// Web addresses the program does not show itself go to the desktop's browser.
void open_in_browser(const std::string& url) {
  const std::vector<nlohmann::json> web{{{"url", "http://*"}}, {{"url", "https://*"}}};
  auto opened = desktop::open_url(url, std::nullopt, web);
  if (!opened) g_warning("cannot open %s: %s", url.c_str(), opened.error().c_str());
}

}  // namespace

app::ShellContext shell_context(const AppContext& context) {
  app::ShellContext shell;
  shell.window = context.config.window;
  shell.app_scheme = std::string(kAppScheme);
  AssetTable assets = context.assets;
  shell.serve_app_scheme = [assets](const std::string& uri) {
    return serve_asset(assets, uri, kAppOrigin);
  };
  shell.page_scripts = context.page_scripts;
  // The window's first page is the program's own start page.
  shell.start_page_scripts = bridge::kStartPageScripts;
  shell.icon_rgba = context.icon_rgba;
  shell.icon_width = kIconSize;
  shell.icon_height = kIconSize;
  shell.access = context.access;
  // Website data in the program's own folders, never in a folder shared with other programs,
  // and the HTTP cache where the web process cannot change what a later load is given.
  const std::string& folder = context.config.short_name;
  platform::GCharPtr data(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
  shell.website_data =
      platform::WebsiteDataFolders{data.get(), platform::website_cache_folder(folder)};
  if (context.access)
    shell.origin_trust = [rules = context.access]() -> std::unique_ptr<bridge::OriginTrust> {
      return std::make_unique<LoopbackTrust>(*rules);
    };
  shell.on_window_opened = [delays = context.config.retry_delays_seconds,
                            main_label = context.config.window.label, rules = context.access](
                               app::App& app, const std::shared_ptr<platform::WebViewHost>& host) {
    // Once the web context is there, before the window's first load.
    route_loopback_origins(rules.get());
    hold_guarded_loads(host, rules.get());
    host->set_leave_prompt(ask_to_leave);
    // First: the load recovery watches the answers the downloads' rules decide on.
    attach_load_recovery(host, delays);
    attach_downloads(*host);
    attach_permission_rules(host);
    attach_new_window_rules(host, open_in_browser, app.popup_key_script());
    if (host->label() != main_label) return;
    name_accessible_application();
    add_window_habits(*host, window_state_path(), open_in_browser);
  };
  return shell;
}

}  // namespace shell
