#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace shell {

// The window's own keys. None of them reloads the page: a reload could throw away the
// editor's unsaved work.
enum class Shortcut { ZoomIn, ZoomOut, ZoomReset, Find, Print, Close, FullScreen };

// The shortcut a key press stands for, if any (Caps Lock and Num Lock do not matter).
std::optional<Shortcut> shortcut_for(guint keyval, GdkModifierType state);

// The zoom level one step in `direction` (+1 larger, -1 smaller) from `current`.
double next_zoom_level(double current, int direction);

}  // namespace shell
