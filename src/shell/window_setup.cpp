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
#include "shell/notice_bar.h"
#include "shell/page_rules/leave_box.h"
#include "shell/page_rules/loopback_trust.h"
#include "shell/page_rules/new_windows.h"
#include "shell/page_rules/permissions.h"
#include "shell/page_rules/server_guards.h"
#include "shell/startup/accessibility.h"
#include "shell/startup/app_scheme.h"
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
// (app::Runtime::open_window): the key of each committed document with the page scripts that
// join as the start page commits, and the guard keeping other origins off the app scheme.
void equip_window(app::Runtime& runtime, const std::shared_ptr<platform::WebViewHost>& host,
                  const ProgramSettings& settings, const WindowEquipment& equipment) {
  // 0. Once the web context is there, before the window's first load: pages of a trusted
  //    loopback origin reach their server through the program's own route.
  //    Their first loads wait until what an earlier start kept for them is gone.
  route_loopback_origins(equipment.rules.get());
  hold_guarded_loads(host, equipment.rules.get());
  // 1. The services' watch on the window: what a replaced document held (resources, menus)
  //    goes with it; its window events and file drops reach the pages.
  services::track_documents(runtime, *host);
  services::watch_menus(runtime, *host);
  services::watch_window(runtime, *host);
  services::watch_file_drops(runtime, *host);
  // 2. Load recovery, ahead of the downloads: it sees each answer first, and an error answer
  //    of the top document is a failure to tell, never a file to save.
  attach_load_recovery(host, settings.retry_delays_seconds);
  // 3. Downloads: an answer the view cannot show is the page's file to save.
  attach_downloads(*host);
  // 4. Permissions: every request the page makes, granted or refused by one table.
  attach_permission_rules(host);
  // 5. New windows: none without the user's press; the browser or a popup.
  attach_new_window_rules(host, open_in_browser, runtime.popup_key_script());
  // 6. Unsaved work: the leave box.
  host->set_leave_prompt(ask_to_leave);
  if (host->label() != settings.window.label) return;
  // 7. The main window only: its name for screen readers, and the habits of a window a user
  //    works in all day (state, keys, find bar, context menu, spelling, dark style, drawing
  //    without the GPU when the driver fails).
  name_accessible_application();
  add_window_habits(*host, window_state_path(), open_in_browser);
  // 8. The main window only, where pages run without the sandbox as asked: a bar says so.
  if (!equipment.unsandboxed_notice.empty()) show_notice_bar(*host, equipment.unsandboxed_notice);
}

app::RuntimeSetup runtime_setup(const ProgramSettings& settings, WindowEquipment equipment) {
  app::RuntimeSetup setup;
  setup.window = settings.window;
  setup.app_scheme = std::string(kAppScheme);
  setup.serve_app_scheme = [assets = embedded_assets()](const std::string& uri) {
    return serve_asset(assets, uri, kAppOrigin);
  };
  setup.page_scripts = bridge::page_scripts();
  // The window's first page is the program's own start page.
  setup.start_page_scripts = bridge::kStartPageScripts;
  setup.icon_rgba = default_window_icon();
  setup.icon_width = kIconSize;
  setup.icon_height = kIconSize;
  setup.access = equipment.rules;
  setup.website_data = program_website_data(settings.short_name);
  if (equipment.rules)
    setup.origin_trust = [rules = equipment.rules]() -> std::unique_ptr<bridge::OriginTrust> {
      return std::make_unique<LoopbackTrust>(*rules);
    };
  setup.on_window_opened = [&settings, equipment = std::move(equipment)](
                               app::Runtime& runtime,
                               const std::shared_ptr<platform::WebViewHost>& host) {
    equip_window(runtime, host, settings, equipment);
  };
  return setup;
}

}  // namespace shell
