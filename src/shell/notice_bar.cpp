#include "shell/notice_bar.h"

#include <glib/gi18n.h>

#include <utility>

#include "platform/callback.h"

namespace shell {

namespace {

void lay_out_again(GtkWidget* widget) {
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { lay_out_again(child); }, nullptr);
  gtk_widget_queue_resize(widget);
}

}  // namespace

GtkWidget* show_notice_bar(platform::WebViewHost& host, const std::string& text,
                           GtkMessageType type) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), type);
  // A labelled button, not the bare close icon: a screen reader names it.
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), _("Close"), GTK_RESPONSE_CLOSE);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  g_signal_connect(bar, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  atk_object_set_name(gtk_widget_get_accessible(bar), text.c_str());
  // The bar's text and button are drawn in a window of their own, which GTK leaves where it
  // was when the bar moves up without a change of size (as when the find bar above it
  // closes), so that the bar shows empty: laid out again, everything in it is drawn where it
  // is.
  platform::connect_signal<void(GtkWidget*, GdkRectangle*)>(
      bar, "size-allocate", [last_y = -1](GtkWidget* widget, GdkRectangle* allocation) mutable {
        if (std::exchange(last_y, allocation->y) == allocation->y || last_y < 0) return;
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer widget) {
              lay_out_again(GTK_WIDGET(widget));
              return G_SOURCE_REMOVE;
            },
            g_object_ref(widget), g_object_unref);
      });
  host.add_bar(bar, platform::WebViewHost::BarPlace::Top);
  gtk_widget_show_all(bar);
  // The page keeps the keyboard: the notice is above it, first in line for the focus.
  gtk_widget_grab_focus(GTK_WIDGET(host.view()));
  return bar;
}

}  // namespace shell
