#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace platform {

// Sees every event of the display before GTK handles it: GTK drops some (a window's close
// under a grab) and hands others to a widget alone. Watchers run in the order added, on the
// main thread, for as long as the program runs.
void watch_display_events(std::function<void(GdkEvent*)> watcher);

}  // namespace platform
