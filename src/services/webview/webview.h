#pragma once

#include <webkit2/webkit2.h>

#include "bridge/command.h"

namespace services {

// "plugin:webview|...": the application's web views, their place and size in the window, and
// WebKit's inspector when `inspector` is set (builds for developers); without it,
// internal_toggle_devtools answers kNoInspector and opens nothing.
bridge::Service make_webview_service(bool inspector);

inline constexpr const char* kNoInspector = "the inspector is not part of this build";

// Shows WebKit's inspector for the web view, turning the developer extras on for that web
// view only, or closes it when it is open. Answers whether it is open now.
bool toggle_inspector(WebKitWebView* view);

}  // namespace services
