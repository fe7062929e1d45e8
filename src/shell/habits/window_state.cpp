#include "shell/habits/window_state.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "files/regular_file.h"
#include "files/safe_save.h"
#include "platform/callback.h"
#include "platform/gobject_ptr.h"

namespace shell {

namespace {

constexpr const char* kWindowGroup = "window";
constexpr const char* kViewGroup = "view";

bool key_present(GKeyFile* file, const char* group, const char* key) {
  return g_key_file_has_key(file, group, key, nullptr);
}

std::optional<int> read_int(GKeyFile* file, const char* group, const char* key) {
  platform::ErrorSlot error;
  int value = g_key_file_get_integer(file, group, key, error.out());
  if (error) return std::nullopt;
  return value;
}

bool read_bool(GKeyFile* file, const char* group, const char* key) {
  platform::ErrorSlot error;
  gboolean value = g_key_file_get_boolean(file, group, key, error.out());
  return !error && value;
}

// Whether `size` is about the whole work area of the monitor that shows `window`, as a
// maximized window (with its title bar) or a full-screen one is.
bool fills_work_area(GdkWindow* window, Size size) {
  constexpr int kDecorations = 64;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);
  if (!monitor) return false;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return size.width >= area.width - kDecorations && size.height >= area.height - kDecorations;
}

}  // namespace

std::string window_state_path() {
  // Read from the environment at each call: GLib keeps the first answer of
  // g_get_user_state_dir() for the life of the process.
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && g_path_is_absolute(state)) {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : g_get_home_dir()) + "/.local/state";
  }
  return base + "/zentrova-plivet/window-state";
}

WindowState load_window_state(const std::string& path) {
  WindowState state;
  // The window opens only once this has been read: a pipe, a link or a huge file put there
  // must not hold it up (or be written through at the next save).
  auto text = files::read_regular_file(path, kMaxWindowStateBytes, files::Links::DoNotFollow);
  if (!text) return state;
  platform::GKeyFilePtr file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.value().data(), text.value().size(),
                                 G_KEY_FILE_NONE, nullptr))
    return state;
  std::optional<int> width = read_int(file.get(), kWindowGroup, "width");
  std::optional<int> height = read_int(file.get(), kWindowGroup, "height");
  if (width && height && *width > 0 && *height > 0) state.size = Size{*width, *height};
  state.maximized = read_bool(file.get(), kWindowGroup, "maximized");
  state.fullscreen = read_bool(file.get(), kWindowGroup, "fullscreen");
  if (key_present(file.get(), kViewGroup, "zoom")) {
    platform::ErrorSlot error;
    double zoom = g_key_file_get_double(file.get(), kViewGroup, "zoom", error.out());
    if (!error && std::isfinite(zoom) && zoom >= kMinZoom && zoom <= kMaxZoom) state.zoom = zoom;
  }
  return state;
}

platform::Result<void> save_window_state(const std::string& path, const WindowState& state) {
  platform::GCharPtr folder(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0)
    return platform::error(std::string("cannot make ") + folder.get());
  platform::GKeyFilePtr file(g_key_file_new());
  if (state.size) {
    g_key_file_set_integer(file.get(), kWindowGroup, "width", state.size->width);
    g_key_file_set_integer(file.get(), kWindowGroup, "height", state.size->height);
  }
  g_key_file_set_boolean(file.get(), kWindowGroup, "maximized", state.maximized);
  g_key_file_set_boolean(file.get(), kWindowGroup, "fullscreen", state.fullscreen);
  // g_key_file_set_double writes in the C locale whatever the user's locale is.
  g_key_file_set_double(file.get(), kViewGroup, "zoom", state.zoom);
  gsize length = 0;
  platform::GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  return files::save_file(path, std::string_view(text.get(), length), files::Links::DoNotFollow);
}

Size restored_size(const std::optional<Size>& saved, Size configured, Size minimum,
                   std::optional<Size> work_area) {
  if (!saved || saved->width < minimum.width || saved->height < minimum.height) return configured;
  if (work_area && (saved->width > work_area->width || saved->height > work_area->height))
    return configured;
  return *saved;
}

std::optional<Size> primary_work_area() {
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return Size{area.width, area.height};
}

void restore_window(platform::WindowSpec& window, const WindowState& state,
                    std::optional<Size> work_area) {
  Size size = restored_size(state.size, {window.width, window.height},
                            {window.min_width, window.min_height}, work_area);
  window.width = size.width;
  window.height = size.height;
  window.maximized = state.maximized;
  window.fullscreen = state.fullscreen;
}

void remember_window_state(platform::WebViewHost& host, std::string path, bool asked_maximized) {
  // The size to come back to is the last one the window had while it was neither maximized,
  // full screen nor tiled: the one the user chose. Window managers may report the new size
  // of a window they maximize before they report its new state, so the size before the last
  // change is kept too, and taken back when the window turns maximized with a size that
  // (nearly) fills the monitor.
  //
  // Tiled is not maximized. GDK says so where the desktop tells it (GDK_WINDOW_STATE_TILED),
  // but a tiling Wayland compositor tells a GTK 3 window that it is maximized when it tiles
  // it. It does so as the window first appears, before its second frame, when no user can
  // have asked for it: a window maximized then without the program asking is placed by the
  // compositor, and none of its maximized states this run is saved.
  struct Tracker {
    std::string path;
    WindowState state;
    std::optional<Size> earlier;
    bool asked_maximized = false;
    int frames = 0;
    bool placed_by_compositor = false;
  };
  auto tracker = std::make_shared<Tracker>(Tracker{std::move(path), {}, std::nullopt});
  tracker->asked_maximized = asked_maximized;
  GtkWindow* window = host.window();
  WebKitWebView* view = host.view();
  int width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  tracker->state.size = Size{width, height};
  tracker->state.zoom = webkit_web_view_get_zoom_level(view);
  constexpr int kNotChosen =
      GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;

  platform::connect_signal<gboolean(GtkWidget*, GdkEventWindowState*)>(
      window, "window-state-event", [tracker](GtkWidget* widget, GdkEventWindowState* event) {
        // Closing hides the window before it goes, and the window manager drops the states of
        // a hidden window: the state to keep is the one it had while shown.
        if (!gtk_widget_get_visible(widget)) return FALSE;
        bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        if (maximized && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
            !tracker->asked_maximized && tracker->frames <= 1)
          tracker->placed_by_compositor = true;
        tracker->state.maximized = maximized && !tracker->placed_by_compositor;
        tracker->state.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        bool entered = (event->changed_mask & kNotChosen) && (event->new_window_state & kNotChosen);
        if (entered && tracker->earlier && tracker->state.size &&
            fills_work_area(event->window, *tracker->state.size))
          tracker->state.size = tracker->earlier;
        return FALSE;
      });
  platform::connect_signal<gboolean(GtkWidget*, cairo_t*)>(window, "draw",
                                                           [tracker](GtkWidget*, cairo_t*) {
                                                             ++tracker->frames;
                                                             return FALSE;
                                                           });
  platform::connect_signal<void(GtkWidget*, GdkRectangle*)>(
      window, "size-allocate", [tracker](GtkWidget* widget, GdkRectangle*) {
        GdkWindow* gdk = gtk_widget_get_window(widget);
        if (!gdk || (gdk_window_get_state(gdk) & kNotChosen)) return;
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
        if (tracker->state.size == Size{w, h}) return;
        tracker->earlier = tracker->state.size;
        tracker->state.size = Size{w, h};
      });
  platform::connect_signal<void(WebKitWebView*, GParamSpec*)>(
      view, "notify::zoom-level", [tracker](WebKitWebView* v, GParamSpec*) {
        tracker->state.zoom = webkit_web_view_get_zoom_level(v);
      });
  platform::connect_signal<void(GtkWidget*)>(window, "destroy", [tracker](GtkWidget*) {
    auto saved = save_window_state(tracker->path, tracker->state);
    if (!saved)
      g_warning("cannot save the window state to %s: %s", tracker->path.c_str(),
                saved.error().c_str());
  });
}

}  // namespace shell
