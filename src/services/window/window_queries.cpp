#include "services/window/window_queries.h"

#include "app/app.h"
#include "services/window/monitors.h"

namespace services {

namespace {

GdkDisplay* display_of(const Call& call) {
  return call.host && call.host->window() ? gtk_widget_get_display(GTK_WIDGET(call.host->window()))
                                          : gdk_display_get_default();
}

}  // namespace

HandlerTable window_desktop_handlers() {
  return {
      {"get_all_windows",
       [](Call& call) -> Result<Json> {
         Json labels = Json::array();
         for (const auto& window : call.app().windows()) labels.push_back(window->label());
         return labels;
       }},
      {"available_monitors",
       [](Call& call) -> Result<Json> { return all_monitors(display_of(call)); }},
      {"primary_monitor",
       [](Call& call) -> Result<Json> { return primary_monitor(display_of(call)); }},
      {"current_monitor",
       [](Call& call) -> Result<Json> {
         if (!call.host || !call.host->window()) return platform::error("window not found");
         return window_monitor(call.host->window());
       }},
      {"monitor_from_point",
       [](Call& call) -> Result<Json> {
         auto x = number_arg(call.args, "x");
         if (!x) return platform::error(x.error());
         auto y = number_arg(call.args, "y");
         if (!y) return platform::error(y.error());
         return monitor_at(display_of(call), x.value(), y.value());
       }},
      {"cursor_position",
       [](Call& call) -> Result<Json> {
         auto position = cursor_position(display_of(call));
         if (!position) return platform::error("no pointer on this display");
         return *position;
       }},
      {"theme", [](Call&) -> Result<Json> { return Json(current_theme()); }},
      {"activity_name",
       [](Call&) -> Result<Json> {
         return not_on_this_platform("activity_name (the name of a mobile activity)");
       }},
      {"scene_identifier",
       [](Call&) -> Result<Json> {
         return not_on_this_platform("scene_identifier (the identifier of a mobile scene)");
       }},
  };
}

}  // namespace services
