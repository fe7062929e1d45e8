#include "shell/page_rules/leave_box.h"

#include <glib/gi18n.h>

#include "platform/callback.h"

namespace shell {

void ask_to_leave(GtkWindow* parent, std::function<void(bool leave)> decide) {
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", _("Leave this page?"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                           _("Changes you made may not be saved."));
  gtk_dialog_add_buttons(GTK_DIALOG(box), _("Stay"), GTK_RESPONSE_CANCEL, _("Leave"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(box), _("Leave this page?"));
  // A message box is read out by its kind ("Question") unless it is given a name.
  atk_object_set_name(gtk_widget_get_accessible(box), _("Leave this page?"));
  // Answered exactly once: by a button, by Escape, or by the box going with its parent.
  auto answered = std::make_shared<bool>(false);
  auto answer = [decide = std::move(decide), answered](bool leave) {
    if (std::exchange(*answered, true)) return;
    decide(leave);
  };
  platform::connect_signal<void(GtkDialog*, gint)>(
      box, "response", [answer](GtkDialog* dialog, gint response) mutable {
        answer(response == GTK_RESPONSE_ACCEPT);
        gtk_widget_destroy(GTK_WIDGET(dialog));
      });
  platform::connect_signal<void(GtkWidget*)>(box, "destroy",
                                             [answer](GtkWidget*) mutable { answer(false); });
  gtk_widget_show_all(box);
}

}  // namespace shell
