#include "shell/startup/refusal.h"

#include <gtk/gtk.h>

#include "app/session_instance.h"

namespace shell {

void show_refusal(const ProgramSettings& settings, const std::string& headline,
                  const std::string& detail) {
  if (!app::open_display()) return;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, "%s", headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(box), settings.identity.name.c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace shell
