#include "services/window/window.h"

#include <gtk/gtk.h>

#include "services/support/service.h"
#include "services/window/window_queries.h"

namespace services {

namespace {

bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Before the window is realized there is no GdkWindow, and every state reads as not set.
  return gdk && (gdk_window_get_state(gdk) & state);
}

Json size_of(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  // A window of 1280 by 800 logical units at scale 2 is reported as 2560 by 1600.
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
  // Without a pointer there is nothing to drag with, and the call does nothing.
  if (!pointer) return;
  int x = 0, y = 0;
  // These are root coordinates in logical units, just what the move below expects, so they are not
  // scaled as in position_of.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The press arrives as a command from the page, not as a GTK event, so its details are filled in
  // here: button 1 is the primary button, and the current time stands for the event's.
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

Json title(GtkWindow* w) {
  const char* text = gtk_window_get_title(w);
  // An untitled window gives a null pointer, which must not become a JSON string.
  return Json(text ? text : "");
}
Json scale_factor(GtkWindow* w) {
  return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
}
Json is_maximized(GtkWindow* w) {
  // A gboolean is an int. The comparison turns it into a bool, so the page receives true or false
  // and not 1 or 0; the queries below do the same.
  return Json(gtk_window_is_maximized(w) != FALSE);
}
Json is_fullscreen(GtkWindow* w) {
  return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN));
}
Json is_minimized(GtkWindow* w) {
  return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED));
}
Json is_focused(GtkWindow* w) {
  return Json(gtk_window_is_active(w) != FALSE);
}
Json is_decorated(GtkWindow* w) {
  return Json(gtk_window_get_decorated(w) != FALSE);
}
Json is_resizable(GtkWindow* w) {
  return Json(gtk_window_get_resizable(w) != FALSE);
}
Json is_minimizable(GtkWindow*) {
  return Json(true);
}
Json is_closable(GtkWindow* w) {
  return Json(gtk_window_get_deletable(w) != FALSE);
}
Json is_visible(GtkWindow* w) {
  return Json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE);
}
Json is_enabled(GtkWindow* w) {
  return Json(gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE);
}
Json is_always_on_top(GtkWindow* w) {
  return Json(has_state(w, GDK_WINDOW_STATE_ABOVE));
}
Json start_dragging(GtkWindow* w) {
  // The answer is null whether or not a move began.
  begin_move(w);
  return Json(nullptr);
}
Json toggle_maximize(GtkWindow* w) {
  // Maximizing is a request to the window manager that may take effect later, so the new state is
  // not returned; is_maximized tells it.
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
  return Json(nullptr);
}

// The handler that asks `query` of the window the call names by its label (the calling one
// without a label).
template <Json (*query)(GtkWindow*)>
Result<Json> on_window(const Call& call) {
  auto host = named_window(call, "label", "window not found");
  if (!host) return host.failure();
  return query(host.value()->window());
}

}  // namespace

bridge::Service window_service() {
  std::vector<bridge::Command> commands = {
      {"title", RunsOn::MainThread, on_window<title>},
      {"inner_size", RunsOn::MainThread, on_window<size_of>},
      {"outer_size", RunsOn::MainThread, on_window<size_of>},
      {"inner_position", RunsOn::MainThread, on_window<position_of>},
      {"outer_position", RunsOn::MainThread, on_window<position_of>},
      {"scale_factor", RunsOn::MainThread, on_window<scale_factor>},
      {"is_maximized", RunsOn::MainThread, on_window<is_maximized>},
      {"is_fullscreen", RunsOn::MainThread, on_window<is_fullscreen>},
      {"is_minimized", RunsOn::MainThread, on_window<is_minimized>},
      {"is_focused", RunsOn::MainThread, on_window<is_focused>},
      {"is_decorated", RunsOn::MainThread, on_window<is_decorated>},
      {"is_resizable", RunsOn::MainThread, on_window<is_resizable>},
      {"is_maximizable", RunsOn::MainThread, on_window<is_resizable>},
      {"is_minimizable", RunsOn::MainThread, on_window<is_minimizable>},
      {"is_closable", RunsOn::MainThread, on_window<is_closable>},
      {"is_visible", RunsOn::MainThread, on_window<is_visible>},
      {"is_enabled", RunsOn::MainThread, on_window<is_enabled>},
      {"is_always_on_top", RunsOn::MainThread, on_window<is_always_on_top>},
      {"start_dragging",
       RunsOn::MainThread,
       on_window<start_dragging>,
       {},
       {},
       bridge::Admission::OnGrant},
      {"internal_toggle_maximize", RunsOn::MainThread, on_window<toggle_maximize>},
  };
  for (bridge::Command& command : window_desktop_commands()) commands.push_back(std::move(command));
  return {"window", std::move(commands)};
}

}  // namespace services
