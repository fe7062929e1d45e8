#pragma once

#include "bridge/command.h"

namespace services {

// "plugin:webview|...": the application's web views, their place and size in the window, and
// WebKit's inspector.
bridge::Service make_webview_service();

// Shows WebKit's inspector for the web view, turning the developer extras on for that web
// view only, or closes it when it is open. Answers whether it is open now.
bool toggle_inspector(WebKitWebView* view);

}  // namespace services
