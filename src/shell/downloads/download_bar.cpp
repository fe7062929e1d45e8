#include "shell/downloads/download_bar.h"

#include <glib/gi18n.h>

#include <optional>
#include <utility>
#include <vector>

#include "desktop/opener.h"
#include "platform/callback.h"
#include "platform/main_thread.h"
#include "platform/task_pool.h"

namespace shell {

namespace {

std::string formatted(const char* format, const std::string& a) {
  platform::GCharPtr text(g_strdup_printf(format, a.c_str()));
  return text.get();
}

std::string formatted(const char* format, const std::string& a, const std::string& b) {
  platform::GCharPtr text(g_strdup_printf(format, a.c_str(), b.c_str()));
  return text.get();
}

}  // namespace

std::shared_ptr<DownloadBar> DownloadBar::create(GtkWindow* window) {
  std::shared_ptr<DownloadBar> self(new DownloadBar());
  self->window_ = window;
  self->bar_ = platform::GObjectPtr<GtkInfoBar>::sink(GTK_INFO_BAR(gtk_info_bar_new()));
  GtkWidget* content = gtk_info_bar_get_content_area(self->bar_.get());
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  self->label_ = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_xalign(self->label_, 0);
  gtk_label_set_ellipsize(self->label_, PANGO_ELLIPSIZE_MIDDLE);
  self->progress_ = GTK_PROGRESS_BAR(gtk_progress_bar_new());
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(self->label_), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(self->progress_), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), column, TRUE, TRUE, 0);
  gtk_widget_set_no_show_all(GTK_WIDGET(self->progress_), TRUE);
  // The bar's own close button has no name a screen reader could say; this one has, and
  // answers the close response (Escape too) as that one would.
  self->close_ = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
  gtk_widget_set_tooltip_text(self->close_, _("Close"));
  atk_object_set_name(gtk_widget_get_accessible(self->close_), _("Close"));
  gtk_widget_set_valign(self->close_, GTK_ALIGN_CENTER);
  gtk_widget_set_no_show_all(self->close_, TRUE);
  gtk_info_bar_add_action_widget(self->bar_.get(), self->close_, GTK_RESPONSE_CLOSE);

  std::weak_ptr<DownloadBar> weak = self;
  platform::connect_signal<void(GtkInfoBar*, gint)>(self->bar_.get(), "response",
                                                    [weak](GtkInfoBar*, gint response) {
                                                      if (response != GTK_RESPONSE_CLOSE) return;
                                                      if (auto held = weak.lock()) held->close();
                                                    });
  // The window may go first and take the bar with it.
  platform::connect_signal<void(GtkWidget*)>(self->widget(), "destroy", [weak](GtkWidget*) {
    if (auto held = weak.lock()) held->closed_ = true;
  });
  gtk_widget_show_all(self->widget());
  return self;
}

// The notice stays in the window until the user closes it or the window goes: destroying
// it here could happen while the window is taking its children down.
DownloadBar::~DownloadBar() = default;

void DownloadBar::set_message(GtkMessageType type, const std::string& text) {
  if (closed_) return;
  gtk_info_bar_set_message_type(bar_.get(), type);
  gtk_label_set_text(label_, text.c_str());
  // Else the notice is read out by its kind ("Information", "Warning").
  atk_object_set_name(gtk_widget_get_accessible(widget()), text.c_str());
}

void DownloadBar::clear_buttons() {
  GtkWidget* area = gtk_info_bar_get_action_area(bar_.get());
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* item = children; item; item = item->next) {
    // The close button is the bar's own, not ours.
    if (GTK_IS_BUTTON(item->data) && g_object_get_data(G_OBJECT(item->data), "plivet-action"))
      gtk_widget_destroy(GTK_WIDGET(item->data));
  }
  g_list_free(children);
}

void DownloadBar::show_close_button(bool shown) {
  gtk_widget_set_visible(close_, shown);
}

void DownloadBar::add_button(const char* label, std::function<void()> action) {
  GtkWidget* area = gtk_info_bar_get_action_area(bar_.get());
  GtkWidget* button = gtk_button_new_with_label(label);
  g_object_set_data(G_OBJECT(button), "plivet-action", GINT_TO_POINTER(1));
  platform::connect_signal<void(GtkButton*)>(
      button, "clicked", [action = std::move(action)](GtkButton*) { action(); });
  gtk_box_pack_end(GTK_BOX(area), button, FALSE, FALSE, 0);
  gtk_widget_show(button);
}

void DownloadBar::started(const std::string& name, std::function<void()> cancel) {
  if (closed_) return;
  std::string text = formatted(_("Downloading %s"), name);
  set_message(GTK_MESSAGE_INFO, text);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(progress_)), text.c_str());
  gtk_progress_bar_set_fraction(progress_, 0);
  gtk_widget_show(GTK_WIDGET(progress_));
  show_close_button(false);
  clear_buttons();
  add_button(_("Cancel"), std::move(cancel));
}

void DownloadBar::progress(double fraction) {
  if (!closed_) gtk_progress_bar_set_fraction(progress_, fraction);
}

void DownloadBar::finished(const std::string& name, const std::string& path) {
  if (closed_) return;
  set_message(GTK_MESSAGE_INFO, formatted(_("Downloaded %s"), name));
  gtk_widget_hide(GTK_WIDGET(progress_));
  show_close_button(true);
  clear_buttons();
  std::weak_ptr<DownloadBar> weak = weak_from_this();
  // Reports how "Open" or "Show in folder" went, from any thread: a failure says why in the
  // bar, and a later success puts the result back in place of that warning.
  auto report = [weak, done = formatted(_("Downloaded %s"), name)](platform::Result<void> outcome) {
    platform::post_to_main([weak, outcome = std::move(outcome), done] {
      if (auto held = weak.lock(); held && !held->closed_) {
        if (outcome)
          held->set_message(GTK_MESSAGE_INFO, done);
        else
          held->set_message(GTK_MESSAGE_WARNING, outcome.error());
      }
    });
  };
  add_button(_("Show in folder"), [path, report] {
    // The file manager is asked over the session bus, which may take a while.
    platform::spawn_task([path, report] { report(desktop::reveal_items_in_dir({path})); });
  });
  add_button(_("Open"), [path, report] { report(desktop::open_path(path, std::nullopt)); });
}

void DownloadBar::failed(const std::string& name, const std::string& reason) {
  if (closed_) return;
  set_message(GTK_MESSAGE_ERROR, formatted(_("Download of %s failed: %s"), name, reason));
  gtk_widget_hide(GTK_WIDGET(progress_));
  show_close_button(true);
  clear_buttons();
}

void DownloadBar::blocked(int count) {
  if (closed_) return;
  std::string text = count == 1
                         ? std::string(_("Blocked a download the page started without a click"))
                         : formatted(_("Blocked %s downloads the page started without a click"),
                                     std::to_string(count));
  set_message(GTK_MESSAGE_WARNING, text);
  show_close_button(true);
}

void DownloadBar::close() {
  if (closed_) return;
  closed_ = true;
  gtk_widget_destroy(widget());
}

}  // namespace shell
