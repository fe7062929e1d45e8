/*
 * Describes monitors, the pointer and the theme as JSON for pages. GDK reports logical units, so
 * rectangles and points are multiplied by the scale factor of the monitor concerned before they
 * leave here. The lookups accept a null display and answer with an empty list, null or no value,
 * so callers need not check it first.
 */
#include "services/window/monitors.h"

namespace services {

namespace {

// At scale 2, a 1280 by 720 rectangle at x 1280 becomes 2560 by 1440 at x 2560.
Json rect_json(const GdkRectangle& r, int scale) {
  return {{"position", {{"x", r.x * scale}, {"y", r.y * scale}}},
          {"size", {{"width", r.width * scale}, {"height", r.height * scale}}}};
}

}  // namespace

Json describe_monitor(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  Json described = rect_json(geometry, scale);
  // GDK may not know the model; the name is then null, not an empty string.
  described["name"] = model ? Json(model) : Json(nullptr);
  described["workArea"] = rect_json(work, scale);
  described["scaleFactor"] = scale;
  return described;
}

Json all_monitors(GdkDisplay* display) {
  Json list = Json::array();
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i)
    list.push_back(describe_monitor(gdk_display_get_monitor(display, i)));
  return list;
}

Json primary_monitor(GdkDisplay* display) {
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some desktops name no primary monitor, Wayland sessions among them.
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor ? describe_monitor(monitor) : Json(nullptr);
}

Json monitor_at(GdkDisplay* display, double x, double y) {
  const int count = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    // The right and bottom edges are exclusive, so side by side monitors do not both claim a
    // point. With two 1920 wide monitors at scale 1, x 1919 is on the first and x 1920 on the
    // second.
    if (x >= g.x * scale && x < (g.x + g.width) * scale && y >= g.y * scale &&
        y < (g.y + g.height) * scale)
      return describe_monitor(monitor);
  }
  return nullptr;
}

Json window_monitor(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // There is no GdkWindow until the GTK window is realized.
  if (!gdk) return nullptr;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  return monitor ? describe_monitor(monitor) : Json(nullptr);
}

std::optional<Json> cursor_position(GdkDisplay* display) {
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // A pointer outside every monitor keeps its logical coordinates, as scale 1 changes nothing.
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return Json{{"x", x * scale}, {"y", y * scale}};
}

const char* current_theme() {
  // Stays FALSE when there are no settings to read, so the answer is then "light".
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

}  // namespace services
