#pragma once

#include <cstdint>

#include "services/menu/menu_gtk.h"
#include "services/support/service.h"

namespace services {

// "plugin:menu|...": menus built by the page, shown as a window's menu bar or as a popup.
// Needs a WindowMenus and a ResourceTable among the application's state.
bridge::Service make_menu_service();

// Takes a window's menu bar away with the document that set it.
void watch_menus(bridge::Runtime& app, platform::WebViewHost& host);

// The menu entry `rid` of the calling document (the tray shows menus too).
Result<std::shared_ptr<MenuEntry>> menu_entry(const Call& call, std::uint32_t rid);
// What the widgets act on in the calling window.
MenuTarget menu_target(bridge::Runtime& app, platform::WebViewHost& host);

}  // namespace services
