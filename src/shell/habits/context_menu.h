#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace shell {

// Whether WebKit's item `action` belongs in an editor's context menu: editing, spelling,
// copying; never going back, forward, stopping or reloading (a reload could throw away the
// editor's unsaved work), nor opening or downloading in the web view. The inspector's item
// stays only when `inspector` is set.
bool keeps_menu_item(WebKitContextMenuAction action, bool inspector);

// The languages to check spelling in: those of the user's locale (as g_get_language_names
// lists them), without encodings, modifiers or the C locale, each once.
std::vector<std::string> spelling_languages(const char* const* language_names);

// Gives the web view an editor's context menu: WebKit's own items that keeps_menu_item
// admits, and "Open Link" handing a web link to `open_in_browser`. A page that shows a menu
// of its own (it cancels the contextmenu event) is left alone: WebKit shows nothing then.
void attach_editor_context_menu(WebKitWebView* view,
                                std::function<void(const std::string&)> open_in_browser,
                                bool inspector);

// Turns WebKit's spell checking on for the web view's context, in the user's languages.
void enable_spell_checking(WebKitWebView* view);

}  // namespace shell
