#include "services/window/window.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>

#include "app/app.h"
#include "services/window/window_queries.h"

namespace services {

using platform::Json;

namespace {

bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & state);
}

Json size_of(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return {{"width", width * scale}, {"height", height * scale}};
}

Json position_of(GtkWindow* window) {
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return {{"x", x * scale}, {"y", y * scale}};
}

void begin_move(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

using WindowQuery = std::function<Json(GtkWindow*)>;

const std::pair<const char*, WindowQuery> kQueries[] = {
    {"title",
     [](GtkWindow* w) {
       const char* title = gtk_window_get_title(w);
       return Json(title ? title : "");
     }},
    {"inner_size", size_of},
    {"outer_size", size_of},
    {"inner_position", position_of},
    {"outer_position", position_of},
    {"scale_factor", [](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }},
    {"is_maximized", [](GtkWindow* w) { return Json(gtk_window_is_maximized(w) != FALSE); }},
    {"is_fullscreen", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"is_minimized", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); }},
    {"is_focused", [](GtkWindow* w) { return Json(gtk_window_is_active(w) != FALSE); }},
    {"is_decorated", [](GtkWindow* w) { return Json(gtk_window_get_decorated(w) != FALSE); }},
    {"is_resizable", [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) != FALSE); }},
    {"is_maximizable", [](GtkWindow* w) { return Json(gtk_window_get_resizable(w) != FALSE); }},
    {"is_minimizable", [](GtkWindow*) { return Json(true); }},
    {"is_closable", [](GtkWindow* w) { return Json(gtk_window_get_deletable(w) != FALSE); }},
    {"is_visible",
     [](GtkWindow* w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); }},
    {"is_enabled",
     [](GtkWindow* w) { return Json(gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE); }},
    {"is_always_on_top", [](GtkWindow* w) { return Json(has_state(w, GDK_WINDOW_STATE_ABOVE)); }},
    {"start_dragging",
     [](GtkWindow* w) {
       begin_move(w);
       return Json(nullptr);
     }},
    {"internal_toggle_maximize",
     [](GtkWindow* w) {
       if (gtk_window_is_maximized(w))
         gtk_window_unmaximize(w);
       else
         gtk_window_maximize(w);
       return Json(nullptr);
     }},
};

// Runs `query` on the calling window.
bridge::Command on_window(const char* name, WindowQuery query) {
  return {name, bridge::RunsOn::MainThread,
          [query](const bridge::Call& call) -> platform::Result<bridge::Reply> {
            platform::WebViewHost* host = call.app->window(call.window);
            if (!host || !host->window()) return platform::error("window not found");
            return query(host->window());
          }};
}

}  // namespace

bridge::Service window_service() {
  bridge::Service service{"window", {}};
  for (const auto& [name, query] : kQueries) service.commands.push_back(on_window(name, query));
  for (auto& command : table_commands(window_desktop_handlers()))
    service.commands.push_back(std::move(command));
  return service;
}

}  // namespace services
