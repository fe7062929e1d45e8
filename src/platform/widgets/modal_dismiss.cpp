#include "platform/widgets/modal_dismiss.h"

#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/widgets/display_events.h"

namespace platform {

namespace {

constexpr const char* kDismissedWithParent = "plivet-dismissed-with-parent";

// Answers the marked dialogs whose parent shows in `closing`.
void dismiss_dialogs_of(GdkWindow* closing) {
  std::vector<GObjectPtr<GtkWidget>> dialogs;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    GtkWindow* parent = gtk_window_get_transient_for(window);
    if (!parent || !g_object_get_data(G_OBJECT(window), kDismissedWithParent)) continue;
    if (gtk_widget_get_window(GTK_WIDGET(parent)) != closing) continue;
    dialogs.push_back(GObjectPtr<GtkWidget>::ref(GTK_WIDGET(window)));
  }
  g_list_free(toplevels);
  // An answered dialog hides itself, and with it goes the grab that kept the close away.
  for (const auto& dialog : dialogs)
    if (gtk_widget_get_visible(dialog.get()))
      gtk_dialog_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace

void dismiss_with_parent(GtkDialog* dialog) {
  // Seen before GTK, which would drop a window's close under a grab.
  static const bool watching = [] {
    watch_display_events([](GdkEvent* event) {
      if (event->type == GDK_DELETE && event->any.window) dismiss_dialogs_of(event->any.window);
    });
    return true;
  }();
  (void)watching;
  g_object_set_data(G_OBJECT(dialog), kDismissedWithParent, GINT_TO_POINTER(TRUE));
}

}  // namespace platform
