#pragma once

#include "bridge/runtime.h"

namespace services {

// Sends the window's built-in events to the page's listeners: resize, move, focus, blur,
// scale-change, theme-changed, close-requested, destroyed, and window-created /
// webview-created to the windows already open.
void watch_window(bridge::Runtime& app, platform::WebViewHost& host);

// Emits a built-in event (name without the prefix) to the listeners of window `label`.
void emit_window_event(bridge::Runtime& app, const std::string& label, const std::string& name,
                       const platform::Json& payload);

}  // namespace services
