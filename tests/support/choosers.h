#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/wait.h"

namespace testing_support {

// The visible GTK dialogs of `type`.
inline std::vector<GtkWidget*> visible_dialogs(GType type) {
  std::vector<GtkWidget*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget))
      found.push_back(widget);
  }
  g_list_free(windows);
  return found;
}

// Waits for the visible dialog of `type` with `title`; null when none came.
inline GtkWidget* wait_for_dialog(GType type, const std::string& title) {
  GtkWidget* dialog = nullptr;
  spin_until([&] {
    for (GtkWidget* widget : visible_dialogs(type)) {
      const char* shown = gtk_window_get_title(GTK_WINDOW(widget));
      if (shown && title == shown) dialog = widget;
    }
    return dialog != nullptr;
  });
  return dialog;
}

inline std::string current_folder(GtkWidget* chooser) {
  platform::GCharPtr folder(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
  return folder ? folder.get() : "";
}

// Presses the accept button until the chooser takes it: the chooser refuses while it is still
// loading the folder behind the selection. Answers whether it went.
inline bool accept(GtkWidget* chooser) {
  for (int attempt = 0; attempt < 20 && gtk_widget_get_visible(chooser); ++attempt) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    spin_until([&] { return !gtk_widget_get_visible(chooser); }, std::chrono::milliseconds(500));
  }
  return !gtk_widget_get_visible(chooser);
}

// Types `name` into a save chooser showing `folder` and accepts it.
inline bool save_as(GtkWidget* chooser, const std::string& folder, const std::string& name) {
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  if (!spin_until([&] { return current_folder(chooser) == folder; })) return false;
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  return accept(chooser);
}

// Cancels every dialog a failed test left open, so that its call ends.
inline void cancel_open_dialogs() {
  for (GtkWidget* dialog : visible_dialogs(GTK_TYPE_DIALOG))
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
}

}  // namespace testing_support
