#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The page-side bridge scripts, in the order every document gets them (as src/CMakeLists.txt
// lists them).
extern const std::vector<std::string_view> kPageScriptNames;

// The program's own start page asks for the server's address and nothing more: it needs only
// the first of the page scripts (init.js, transport.js, core.js).
inline constexpr std::size_t kStartPageScripts = 3;

// The source of an embedded page script ("core.js"), or empty when there is none.
std::string page_script(std::string_view name);

// All page scripts in injection order, as embedded (placeholders not yet filled in).
std::vector<std::string> page_scripts();

// The prefix of the events the program emits itself ("plivet://resize").
extern const char* const kEventPrefix;

// Fills the placeholders of a page script for one web view: its labels and the event prefix.
std::string fill_page_script(std::string source, std::string_view window_label,
                             std::string_view webview_label);

// The script that gives a committed document its invoke key (the transport keeps it).
std::string key_hand_over_script(std::string_view key);

// The global through which native code reaches the bridge internals of a page.
inline constexpr const char* kInternalsGlobal = "window.__PLIVET_INTERNALS__";

}  // namespace bridge
