#include "platform/widgets/display_events.h"

#include <vector>

namespace platform {

namespace {

std::vector<std::function<void(GdkEvent*)>>& watchers() {
  static std::vector<std::function<void(GdkEvent*)>> all;
  return all;
}

void before_gtk(GdkEvent* event, gpointer) {
  for (const auto& watcher : watchers()) watcher(event);
  gtk_main_do_event(event);
}

}  // namespace

void watch_display_events(std::function<void(GdkEvent*)> watcher) {
  // GTK set its own handler when it started; this one hands each event on to it.
  if (watchers().empty()) gdk_event_handler_set(before_gtk, nullptr, nullptr);
  watchers().push_back(std::move(watcher));
}

}  // namespace platform
