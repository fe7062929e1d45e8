#pragma once

#include <cstdint>
#include <optional>

#include <glib.h>

namespace shell {

// The desktop's colour-scheme preference as the settings portal gives it
// (org.freedesktop.appearance color-scheme): 0 none, 1 prefer dark, 2 prefer light. Answers
// whether GTK should use its dark style, or nothing for a value the portal does not define.
std::optional<bool> prefers_dark(GVariant* color_scheme);

// Makes the desktop's colour-scheme preference the program's, when a settings portal answers
// on the session bus, and keeps it so when it changes: GTK's
// gtk-application-prefer-dark-theme follows it, so the window's own parts, the page's
// prefers-color-scheme (WebKit reads the same setting) and the window service's theme agree.
// Without a portal, GTK's own setting stays as the desktop set it. Asks the portal again at
// each call; listens for changes from the first.
void follow_desktop_color_scheme();

}  // namespace shell
