#include "services/window/window_events.h"

#include "bridge/page_scripts.h"
#include "platform/callback.h"
#include "services/event/events.h"
#include "services/window/monitors.h"

namespace services {

using platform::Json;

void emit_window_event(bridge::Runtime& app, const std::string& label, const std::string& name,
                       const Json& payload) {
  const Json target{{"kind", "Window"}, {"label", label}};
  app.state<EventHub>().emit(app, &target, bridge::kEventPrefix + name, payload);
}

namespace {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0, scale = 1;
  // False until the first configure event, so that zeros are not taken for a real place or size.
  bool known = false;
};

Json size_json(int width, int height) {
  return {{"width", width}, {"height", height}};
}

}  // namespace

void watch_window(bridge::Runtime& app, platform::WebViewHost& host) {
  bridge::Runtime* owner = &app;
  const std::string label = host.label();
  GtkWindow* window = host.window();
  auto emit = [owner, label](const char* name, Json payload) {
    emit_window_event(*owner, label, name, payload);
  };

  // Announce the new window to those already open (it has no listeners of its own yet).
  for (const char* name : {"window-created", "webview-created"})
    app.state<EventHub>().emit(app, nullptr, std::string(bridge::kEventPrefix) + name,
                               Json{{"label", label}});

  auto last = std::make_shared<Geometry>();
  platform::connect_signal<gboolean(GtkWidget*, GdkEventConfigure*)>(
      window, "configure-event", [emit, last](GtkWidget* widget, GdkEventConfigure* event) {
        const int scale = gtk_widget_get_scale_factor(widget);
        Geometry now{event->x * scale,
                     event->y * scale,
                     event->width * scale,
                     event->height * scale,
                     scale,
                     true};
        if (!last->known || now.width != last->width || now.height != last->height)
          emit("resize", size_json(now.width, now.height));
        if (!last->known || now.x != last->x || now.y != last->y)
          emit("move", Json{{"x", now.x}, {"y", now.y}});
        *last = now;
        return FALSE;
      });
  platform::connect_signal<void(GObject*, GParamSpec*)>(
      window, "notify::is-active", [emit](GObject* object, GParamSpec*) {
        emit(gtk_window_is_active(GTK_WINDOW(object)) ? "focus" : "blur", nullptr);
      });
  platform::connect_signal<void(GObject*, GParamSpec*)>(
      window, "notify::scale-factor", [emit](GObject* object, GParamSpec*) {
        GtkWindow* w = GTK_WINDOW(object);
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        emit("scale-change",
             Json{{"scaleFactor", scale}, {"size", size_json(width * scale, height * scale)}});
      });
  // Connected before the host's own handler, which decides whether the window closes.
  platform::connect_signal<gboolean(GtkWidget*, GdkEvent*)>(window, "delete-event",
                                                            [emit](GtkWidget*, GdkEvent*) {
                                                              emit("close-requested", nullptr);
                                                              return FALSE;
                                                            });

  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gulong theme_handler = platform::connect_signal<void(GObject*, GParamSpec*)>(
      settings, "notify::gtk-application-prefer-dark-theme",
      [emit](GObject*, GParamSpec*) { emit("theme-changed", current_theme()); });
  auto held_settings = platform::GObjectPtr<GtkSettings>::ref(settings);
  platform::connect_signal<void(GtkWidget*)>(
      window, "destroy", [emit, held_settings, theme_handler](GtkWidget*) {
        g_signal_handler_disconnect(held_settings.get(), theme_handler);
        emit("destroyed", nullptr);
      });
}

}  // namespace services
