#include "shell/window_setup.h"

#include "bridge/page_scripts.h"
#include "desktop/opener.h"
#include "platform/gobject_ptr.h"
#include "platform/sandbox.h"
#include "services/menu/menu.h"
#include "services/resources/resources.h"
#include "services/window/file_drop.h"
#include "services/window/window_events.h"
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
#include "shell/startup/folders.h"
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

// What every window of the program gets, here alone. Its view asks the behaviours in the order
// they are attached (WebViewHost::attach): for an event all of them, for a decision until one
// takes it. Before these come the runtime's own, which every window of an application has
// (app::App::open_window): the key of each committed document with the page scripts that join
// as the start page commits, and the guard keeping other origins off the app scheme.
void equip_window(app::App& app, const std::shared_ptr<platform::WebViewHost>& host,
                  const WindowEquipment& equipment) {
  // 0. Once the web context is there, before the window's first load: pages of a trusted
  //    loopback origin reach their server through the program's own route.
  //    Their first loads wait until what an earlier start kept for them is gone.
  route_loopback_origins(equipment.rules.get());
  hold_guarded_loads(host, equipment.rules.get());
  // 1. The services' watch on the window: what a replaced document held (resources, menus)
  //    goes with it; its window events and file drops reach the pages.
  services::track_documents(app, *host);
  services::watch_menus(app, *host);
  services::watch_window(app, *host);
  services::watch_file_drops(app, *host);
  // 2. Load recovery, ahead of the downloads: it sees each answer first, and an error answer
  //    of the top document is a failure to tell, never a file to save.
  attach_load_recovery(host, equipment.retry_delays_seconds);
  // 3. Downloads: an answer the view cannot show is the page's file to save.
  attach_downloads(*host);
  // 4. Permissions: every request the page makes, granted or refused by one table.
  attach_permission_rules(host);
  // 5. New windows: none without the user's press; the browser or a popup.
  attach_new_window_rules(host, open_in_browser, app.popup_key_script());
  // 6. Unsaved work: the leave box.
  host->set_leave_prompt(ask_to_leave);
  if (host->label() != equipment.main_label) return;
  // 7. The main window only: its name for screen readers, and the habits of a window a user
  //    works in all day (state, keys, find bar, context menu, spelling, dark style, drawing
  //    without the GPU when the driver fails).
  name_accessible_application();
  add_window_habits(*host, window_state_path(), open_in_browser);
  // Last, where pages run without the sandbox as asked, the main window's notice says so
  // (apply_sandbox, shell/startup/sandbox.cpp, adds it after these).
}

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
  shell.website_data = program_website_data(context.config.short_name);
  if (context.access)
    shell.origin_trust = [rules = context.access]() -> std::unique_ptr<bridge::OriginTrust> {
      return std::make_unique<LoopbackTrust>(*rules);
    };
  shell.on_window_opened = [delays = context.config.retry_delays_seconds,
                            main_label = context.config.window.label, rules = context.access](
                               app::App& app, const std::shared_ptr<platform::WebViewHost>& host) {
    equip_window(app, host, {delays, main_label, rules});
  };
  return shell;
}

}  // namespace shell
