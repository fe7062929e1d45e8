#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/web_view.h"

namespace shell {

// Hands a web address to the desktop's browser.
using OpenInBrowser = std::function<void(const std::string& url)>;

// What becomes of a page's request for a new window (window.open, a link to "_blank").
enum class NewWindow {
  Blocked,    // no user gesture: nothing opens
  Browser,    // a web address of another origin, the page keeps no handle: the desktop's browser
  Popup,      // a child window of the program, related to the page so window.opener works
  Undecided,  // window.open to another origin: a popup if the page asked for window features
};

// The rule, from what WebKit reports of the request and the address of the asking page.
// `link_or_form`: a link or a form of the page asked for the window by its target.
NewWindow new_window_rule(bool user_gesture, bool link_or_form, const std::string& page_uri,
                          const std::string& target_uri);

// Gives the window's web view the new-window rules. Popups get no bridge (each of their
// documents gets `popup_key_script`, which hands it the key whose calls are refused), are
// closed by their page's window.close() and go with the window, their web view with them.
void attach_new_window_rules(const std::shared_ptr<platform::WebViewHost>& host,
                             OpenInBrowser open_in_browser, std::string popup_key_script);

// The window whose page opened the popup showing `view`, directly or through other popups;
// empty for a view that is not a popup or whose window has gone.
std::weak_ptr<platform::WebViewHost> popup_owner(WebKitWebView* view);

// Keeps the popup showing `view` open while the answer is held, for a dialog modal to it that
// would otherwise lose its window when the page closes the popup; a close the page asked for
// meanwhile happens once the last hold is let go. Null for a view that is not a popup.
std::shared_ptr<void> hold_popup(WebKitWebView* view);

}  // namespace shell
