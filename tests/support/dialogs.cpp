#include "support/dialogs.h"

#include "platform/gobject_ptr.h"
#include "support/service_call.h"

namespace testing_support {

using platform::Answer;
using platform::Json;

platform::ResponderPtr Recorder::responder() {
  // The responder holds the shared state and not the Recorder, so an answer that comes after the
  // Recorder is gone still has somewhere to go. A second answer would replace the first.
  return std::make_shared<platform::Responder>([state = state_](Answer answer) {
    std::lock_guard lock(state->mutex);
    state->answer = std::move(answer);
  });
}

std::optional<Answer> Recorder::answer() {
  std::lock_guard lock(state_->mutex);
  return state_->answer;
}

Answer Recorder::wait() {
  EXPECT_TRUE(spin_until([&] { return answer().has_value(); })) << "no answer";
  // After a timeout the caller still gets an answer, a failure, so the test can go on to its next
  // check.
  return answer().value_or(Answer::failure("no answer"));
}

bool call(const bridge::Service& service, std::string command, platform::Payload payload,
          Recorder& recorder) {
  return testing_support::call_service(service, command, std::move(payload), recorder.responder());
}

bool call(const bridge::Service& service, std::string command, Json args, Recorder& recorder) {
  return call(service, std::move(command), platform::Payload{std::move(args)}, recorder);
}

GtkWidget* expect_dialog(GType type, const std::string& title) {
  GtkWidget* dialog = wait_for_dialog(type, title);
  EXPECT_NE(dialog, nullptr) << "no dialog titled " << title;
  return dialog;
}

std::string string_property(GtkWidget* widget, const char* name) {
  gchar* value = nullptr;
  g_object_get(widget, name, &value, nullptr);
  // g_object_get hands out a copy of the string, which is freed here; a null property reads as
  // empty.
  platform::GCharPtr owned(value);
  return owned ? owned.get() : "";
}

// The labels of a message box's buttons as shown, in their order.
std::vector<std::string> button_labels(GtkWidget* dialog) {
  GtkWidget* button = nullptr;
  // The OK button, or else the Yes button, serves only to find the box that holds all the buttons.
  // A dialog with neither gives an empty list.
  for (int id : {GTK_RESPONSE_OK, GTK_RESPONSE_YES}) {
    if (!button) button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id);
  }
  std::vector<std::string> labels;
  if (!button) return labels;
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(button)));
  for (GList* item = buttons; item; item = item->next) {
    if (!GTK_IS_BUTTON(item->data)) continue;
    std::string label = gtk_button_get_label(GTK_BUTTON(item->data));
    // What the user reads: a mnemonic underscore is not shown.
    if (gtk_button_get_use_underline(GTK_BUTTON(item->data))) {
      // "_Save" becomes "Save"; only the first underscore goes.
      if (auto mark = label.find('_'); mark != std::string::npos) label.erase(mark, 1);
    }
    labels.push_back(label);
  }
  g_list_free(buttons);
  return labels;
}

std::vector<GtkFileFilter*> filters_of(GtkWidget* chooser) {
  std::vector<GtkFileFilter*> filters;
  GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  for (GSList* item = list; item; item = item->next) filters.push_back(GTK_FILE_FILTER(item->data));
  // Frees the list alone: the filters still belong to the chooser and are valid no longer than it
  // keeps them.
  g_slist_free(list);
  return filters;
}

bool filter_shows(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  // Only the display name is filled in, so a rule that needs a MIME type or a URI does not match.
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

std::optional<std::string> chooser_filename(GtkWidget* chooser) {
  platform::GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
  if (!name) return std::nullopt;
  return std::string(name.get());
}

void expect_accept(GtkWidget* chooser) {
  EXPECT_TRUE(accept(chooser)) << "the chooser did not accept";
}

// Selects `path` in an open or folder chooser (the folder loads in the background) and
// accepts it.
void choose(GtkWidget* chooser, const std::string& path) {
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
  // While nothing is selected the name is empty and unequal to the path, so this waits until the
  // chooser reports the selection itself.
  EXPECT_TRUE(spin_until([&] { return chooser_filename(chooser) == path; })) << path;
  expect_accept(chooser);
}

void expect_save_as(GtkWidget* chooser, const std::string& folder, const std::string& name) {
  EXPECT_TRUE(save_as(chooser, folder, name)) << folder << " " << name;
}

PendingPick::PendingPick(const std::function<void(Done)>& start) {
  start([answer = answer_](platform::Result<Json> outcome) {
    if (!answer->has_value()) answer->emplace(std::move(outcome));
  });
}

PendingPick::~PendingPick() {
  spin_until([&] {
    cancel_open_dialogs();
    return ready();
  });
}

platform::Result<Json> PendingPick::get() {
  if (!spin_until([&] { return ready(); })) {
    ADD_FAILURE() << "the picker did not answer";
    return platform::error("no answer");
  }
  return **answer_;
}

// Ends a dialog in one of the ways a user can; the response counts only for Press::Response.
void finish(GtkWidget* dialog, Press press, int response) {
  switch (press) {
    case Press::Response:
      gtk_dialog_response(GTK_DIALOG(dialog), response);
      break;
    case Press::DeleteEvent:
      gtk_window_close(GTK_WINDOW(dialog));
      break;
    case Press::Escape:
      // GtkDialog binds the Escape key to this signal, so emitting it takes the same path without
      // a key event.
      g_signal_emit_by_name(dialog, "close");
      break;
  }
}

}  // namespace testing_support
