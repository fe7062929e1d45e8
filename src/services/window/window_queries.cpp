#include "services/window/window_queries.h"

#include "services/window/monitors.h"

namespace services {

namespace {

// Falls back to the default display when the call has no window. That may be null too, which the
// monitor helpers accept.
GdkDisplay* display_of(const Call& call) {
  GtkWindow* window = parent_window(call);
  return window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
}

Result<Json> get_all_windows(const Call& call) {
  Json labels = Json::array();
  for (const auto& window : call.runtime->windows()) labels.push_back(window->label());
  return labels;
}

Result<Json> available_monitors(const Call& call) {
  return all_monitors(display_of(call));
}

Result<Json> primary(const Call& call) {
  return primary_monitor(display_of(call));
}

Result<Json> current_monitor(const Call& call) {
  auto host = named_window(call, "label", "window not found");
  if (!host) return host.failure();
  return window_monitor(host.value()->window());
}

Result<Json> monitor_from_point(const Call& call) {
  auto x = call.args.number("x");
  if (!x) return x.failure();
  auto y = call.args.number("y");
  if (!y) return y.failure();
  return monitor_at(display_of(call), x.value(), y.value());
}

Result<Json> cursor(const Call& call) {
  auto position = cursor_position(display_of(call));
  if (!position) return platform::error("no pointer on this display");
  return *position;
}

Result<Json> theme(const Call&) {
  return Json(current_theme());
}

Result<Json> activity_name(const Call&) {
  // Registered all the same, so a page that asks gets a clear error.
  return not_on_this_platform("activity_name (the name of a mobile activity)");
}

Result<Json> scene_identifier(const Call&) {
  return not_on_this_platform("scene_identifier (the identifier of a mobile scene)");
}

}  // namespace

std::vector<bridge::Command> window_desktop_commands() {
  return {
      {"get_all_windows", RunsOn::MainThread, get_all_windows},
      {"available_monitors", RunsOn::MainThread, available_monitors},
      {"primary_monitor", RunsOn::MainThread, primary},
      {"current_monitor", RunsOn::MainThread, current_monitor},
      {"monitor_from_point", RunsOn::MainThread, monitor_from_point},
      {"cursor_position", RunsOn::MainThread, cursor},
      {"theme", RunsOn::MainThread, theme},
      {"activity_name", RunsOn::MainThread, activity_name},
      {"scene_identifier", RunsOn::MainThread, scene_identifier},
  };
}

}  // namespace services
