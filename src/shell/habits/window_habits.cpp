#include "shell/habits/window_habits.h"

#include <memory>

#include "platform/callback.h"
#include "shell/habits/color_scheme.h"
#include "shell/habits/context_menu.h"
#include "shell/habits/find_bar.h"
#include "shell/habits/shortcuts.h"
#include "shell/habits/window_state.h"
#include "shell/loading/rendering.h"

namespace shell {

namespace {

// Builds for developers (-DPLIVET_INSPECTOR=ON) offer WebKit's inspector in the context menu.
constexpr bool kInspector = PLIVET_INSPECTOR;

void print_page(WebKitWebView* view, GtkWindow* window) {
  // WebKit's print dialog runs a loop of its own; start it once the key press is over.
  platform::run_when_idle([view = platform::GObjectPtr<WebKitWebView>::ref(view),
                           window = platform::GObjectPtr<GtkWindow>::ref(window)] {
    auto operation =
        platform::GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view.get()));
    webkit_print_operation_run_dialog(operation.get(), window.get());
  });
}

bool is_fullscreen(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

void act(Shortcut shortcut, GtkWindow* window, WebKitWebView* view, FindBar& find_bar) {
  switch (shortcut) {
    case Shortcut::ZoomIn:
    case Shortcut::ZoomOut:
      webkit_web_view_set_zoom_level(view, next_zoom_level(webkit_web_view_get_zoom_level(view),
                                                           shortcut == Shortcut::ZoomIn ? 1 : -1));
      break;
    case Shortcut::ZoomReset:
      webkit_web_view_set_zoom_level(view, 1.0);
      break;
    case Shortcut::Find:
      find_bar.open();
      break;
    case Shortcut::Print:
      print_page(view, window);
      break;
    case Shortcut::Close:
      // The same way as the close button, so the page is asked about unsaved work.
      gtk_window_close(window);
      break;
    case Shortcut::FullScreen:
      if (is_fullscreen(window))
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
      break;
  }
}

}  // namespace

void add_window_habits(platform::WebViewHost& host, const std::string& state_path,
                       std::function<void(const std::string&)> open_in_browser) {
  GtkWindow* window = host.window();
  WebKitWebView* view = host.view();
  if (!window || !view) return;

  WindowState saved = load_window_state(state_path);
  webkit_web_view_set_zoom_level(view, saved.zoom);
  remember_window_state(host, state_path, saved.maximized);

  attach_editor_context_menu(view, std::move(open_in_browser), kInspector);
  if (kInspector)
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  enable_spell_checking(view);
  draw_as_asked(view);
  host.attach(rendering_fallback(view));
  follow_desktop_color_scheme();

  std::shared_ptr<FindBar> find_bar = FindBar::create(view);
  host.add_bar(find_bar->widget(), platform::WebViewHost::BarPlace::Top);

  // Connected after the window's own handler: the page gets every key first, and a key
  // reaches this handler only when the page (and every other widget) left it unhandled.
  // WebKit hands a key back to GTK exactly when the page did not consume it, so an editor
  // that binds Ctrl+F to its own search keeps it.
  platform::connect_signal_after<gboolean(GtkWidget*, GdkEventKey*)>(
      window, "key-press-event",
      [find_bar, view](GtkWidget* widget, GdkEventKey* event) -> gboolean {
        std::optional<Shortcut> shortcut =
            shortcut_for(event->keyval, static_cast<GdkModifierType>(event->state));
        if (!shortcut) return FALSE;
        act(*shortcut, GTK_WINDOW(widget), view, *find_bar);
        return TRUE;
      });
}

}  // namespace shell
