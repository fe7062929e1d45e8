#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/ipc.h"

namespace services {

using platform::Json;

// A monitor as pages see it, in physical pixels:
// {name, position {x, y}, size {width, height}, workArea {position, size}, scaleFactor}.
Json describe_monitor(GdkMonitor* monitor);

Json all_monitors(GdkDisplay* display);
// The monitor GDK calls primary, else the first one; null when there is none.
Json primary_monitor(GdkDisplay* display);
// The monitor that holds the physical point, or null.
Json monitor_at(GdkDisplay* display, double x, double y);
// The monitor that shows most of the window, or null before it is on screen.
Json window_monitor(GtkWindow* window);

// The pointer's position on the screen in physical pixels, if the seat has a pointer.
std::optional<Json> cursor_position(GdkDisplay* display);

// "dark" or "light", from the GTK theme's dark preference.
const char* current_theme();

}  // namespace services
