#include "support/input.h"

namespace testing_support {

namespace {

// Through GDK's queue, as the display's own events come: the program watches them there.
void put_and_handle(GdkEvent* event) {
  // GDK queues a copy, so the event made here is still ours to free.
  gdk_event_put(event);
  gdk_event_free(event);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

GdkDevice* device(bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// The window must be realized, as the event needs its GdkWindow.
void send_key(GtkWidget* window, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkEvent* event = gdk_event_new(type);
  // gdk_event_free() drops a reference to the window, so the event has to own one.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = FALSE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Key bindings are matched through the hardware keycode and group as well as the keyval, so the
  // first key that yields `keyval` is looked up. If the keymap has none, both stay 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, device(true));
  put_and_handle(event);
}

// `x` and `y` count from the corner of the widget's GdkWindow; a widget without a window of its
// own shares its parent's.
void send_button(GtkWidget* widget, GdkEventType type, double x, double y, guint button) {
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->button.send_event = FALSE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.button = button;
  event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON3_MASK : 0;
  gdk_event_set_device(event, device(false));
  put_and_handle(event);
}

}  // namespace

void press_key(GtkWidget* window, guint keyval, GdkModifierType state) {
  send_key(window, GDK_KEY_PRESS, keyval, state);
  send_key(window, GDK_KEY_RELEASE, keyval, state);
}

// Searches depth first and answers the first match, or null. GTK gives an unnamed widget its class
// name, so "GtkButton" would find the first unnamed button.
GtkWidget* find_named(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_named(GTK_WIDGET(c->data), name);
  // The list belongs to the caller, but the widgets in it do not.
  g_list_free(children);
  return found;
}

std::vector<std::string> bar_texts(WebKitWebView* view) {
  std::vector<std::string> texts;
  GList* children =
      gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(GTK_WIDGET(view))));
  for (GList* item = children; item; item = item->next) {
    if (!GTK_IS_INFO_BAR(item->data)) continue;
    GtkWidget* area = gtk_info_bar_get_content_area(GTK_INFO_BAR(item->data));
    GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* label = labels; label; label = label->next)
      if (GTK_IS_LABEL(label->data)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(label->data)));
    g_list_free(labels);
  }
  g_list_free(children);
  return texts;
}

void click(GtkWidget* widget, double x, double y, guint button) {
  send_button(widget, GDK_BUTTON_PRESS, x, y, button);
  send_button(widget, GDK_BUTTON_RELEASE, x, y, button);
}

}  // namespace testing_support
