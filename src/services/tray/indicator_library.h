#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include "platform/result.h"

namespace services {

// The entry points of the tray library. It is loaded the first time a page asks for a tray
// icon: the program starts without it and the libraries it pulls in.
struct IndicatorLibrary {
  decltype(&app_indicator_new) make;
  decltype(&app_indicator_set_status) set_status;
  decltype(&app_indicator_set_title) set_title;
  decltype(&app_indicator_set_icon_theme_path) set_icon_theme_path;
  decltype(&app_indicator_set_icon_full) set_icon_full;
  decltype(&app_indicator_set_menu) set_menu;
};

// The library, loaded on the first call; later calls answer the same, a failure included.
platform::Result<const IndicatorLibrary*> indicator_library();

}  // namespace services
