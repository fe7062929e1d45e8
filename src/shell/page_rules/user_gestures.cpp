#include "shell/page_rules/user_gestures.h"

#include <gtk/gtk.h>

#include <vector>

#include "platform/widgets/display_events.h"

namespace shell {

namespace {

constexpr const char* kViewKey = "plivet-user-gestures";
// How many menus deep a menu may be opened from its window.
constexpr int kMenuDepth = 32;

struct Tracked {
  WebKitWebView* view;
  std::weak_ptr<UserGestures> gestures;
};

std::vector<Tracked>& tracked() {
  static std::vector<Tracked> views;  // the main thread's alone
  return views;
}

// Keys that do nothing by themselves: the modifiers, their locks and the group switches. A
// user holds one down on the way to a shortcut, or rests a hand on it, without meaning to
// let the page open anything.
struct KeyRange {
  guint first, last;
};
constexpr KeyRange kModifierKeys[] = {
    {GDK_KEY_Shift_L, GDK_KEY_Hyper_R},  // Shift, Control, locks, Meta, Alt, Super, Hyper
    {GDK_KEY_ISO_Lock, GDK_KEY_ISO_Last_Group_Lock},  // level and group shifts and locks
    {GDK_KEY_Mode_switch, GDK_KEY_Num_Lock},
};

bool is_modifier_key(const GdkEventKey& key) {
  if (key.is_modifier) return true;
  for (const KeyRange& range : kModifierKeys)
    if (key.keyval >= range.first && key.keyval <= range.last) return true;
  return false;
}

// A press of the user's own: what the display reports, never an event another program sent
// (and never a script, which WebKit would count).
bool is_user_press(const GdkEvent* event) {
  if (event->any.send_event) return false;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      return true;
    case GDK_KEY_PRESS:
      // Escape is a way out, not a doing.
      return event->key.keyval != GDK_KEY_Escape && !is_modifier_key(event->key);
    default:
      return false;
  }
}

// The window an event came to; a menu is part of the window it was opened from.
GtkWidget* window_of(GtkWidget* widget) {
  for (int depth = 0; widget && depth < kMenuDepth; ++depth) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* child = GTK_IS_WINDOW(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
    if (!child || !GTK_IS_MENU(child)) return top;
    widget = gtk_menu_get_attach_widget(GTK_MENU(child));
  }
  return nullptr;
}

}  // namespace

void UserGestures::on_display_event(GdkEvent* event) {
  if (!is_user_press(event)) return;
  GtkWidget* widget = gtk_get_event_widget(event);
  GtkWidget* window = widget ? window_of(widget) : nullptr;
  if (!window) return;
  // Copied: a listener may make a view of its own.
  for (const Tracked& t : std::vector(tracked())) {
    auto gestures = t.gestures.lock();
    if (gestures && gtk_widget_get_toplevel(GTK_WIDGET(t.view)) == window) gestures->gesture();
  }
}

std::shared_ptr<UserGestures> UserGestures::of(WebKitWebView* view) {
  struct Held {
    WebKitWebView* view;
    std::shared_ptr<UserGestures> gestures;
  };
  if (auto* held = static_cast<Held*>(g_object_get_data(G_OBJECT(view), kViewKey)))
    return held->gestures;
  // Every press is seen before GTK hands it on: in the view, its window's menus and menu bar,
  // or its keyboard shortcuts alike.
  static const bool watching = [] {
    platform::watch_display_events(&UserGestures::on_display_event);
    return true;
  }();
  (void)watching;
  auto gestures = std::make_shared<UserGestures>();
  // The tracker may outlive its view (its listeners hold it); the view leaves the list first.
  g_object_set_data_full(G_OBJECT(view), kViewKey, new Held{view, gestures}, [](gpointer data) {
    auto* held = static_cast<Held*>(data);
    std::erase_if(tracked(), [held](const Tracked& t) { return t.view == held->view; });
    delete held;
  });
  tracked().push_back({view, gestures});
  return gestures;
}

bool UserGestures::within(int seconds) const {
  return last_ != 0 && g_get_monotonic_time() - last_ <= gint64(seconds) * G_USEC_PER_SEC;
}

void UserGestures::gesture() {
  last_ = g_get_monotonic_time();
  ++count_;
  for (const auto& listener : listeners_) listener();
}

}  // namespace shell
