#pragma once

#include <functional>
#include <string>

#include "platform/web_view.h"

namespace shell {

// Gives the program's window what people expect of a desktop program's window: the zoom,
// find, print, close and full-screen keys (each only when the page left the key unhandled),
// the find bar, an editor's context menu (web links open with `open_in_browser`), spell
// checking, and its state remembered in `state_path` for the next start.
void add_window_habits(platform::WebViewHost& host, const std::string& state_path,
                       std::function<void(const std::string&)> open_in_browser);

}  // namespace shell
