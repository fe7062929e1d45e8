#pragma once

#include "bridge/runtime.h"

namespace services {

// Turns files dragged onto the web view from elsewhere into the page's drag-enter, drag-over,
// drag-drop and drag-leave events, instead of WebKit opening a dropped file as a page.
void watch_file_drops(bridge::Runtime& app, platform::WebViewHost& host);

}  // namespace services
