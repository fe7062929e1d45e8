#include "platform/widgets/dialog_gtk.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"
#include "platform/main_thread.h"
#include "platform/widgets/modal_dismiss.h"

namespace platform {

namespace {

// Each row takes one of two forms: `plain` names a stock GTK set and `labelled` is empty, or
// `plain` is GTK_BUTTONS_NONE and `labelled` lists the buttons to add. Filling both would show two
// groups of buttons.
struct ButtonSetLayout {
  ButtonSet set;
  GtkButtonsType plain;  // the desktop's own buttons, or GTK_BUTTONS_NONE
  // Response ids of the labelled buttons, in the order they are added.
  std::vector<GtkResponseType> labelled;
  std::vector<const char*> fixed_labels;  // labels of a set whose labels are not custom
};

// The table is built on the first call and lives until the program ends, so references to its rows
// may be kept.
const std::vector<ButtonSetLayout>& layouts() {
  static const std::vector<ButtonSetLayout> table = {
      {ButtonSet::Ok, GTK_BUTTONS_OK, {}, {}},
      {ButtonSet::OkCancel, GTK_BUTTONS_OK_CANCEL, {}, {}},
      {ButtonSet::YesNo, GTK_BUTTONS_YES_NO, {}, {}},
      {ButtonSet::YesNoCancel,
       GTK_BUTTONS_NONE,
       {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_CANCEL},
       {"Yes", "No", "Cancel"}},
      {ButtonSet::OkCustom, GTK_BUTTONS_NONE, {GTK_RESPONSE_OK}, {}},
      {ButtonSet::OkCancelCustom, GTK_BUTTONS_NONE, {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}, {}},
      {ButtonSet::YesNoCancelCustom,
       GTK_BUTTONS_NONE,
       {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_CANCEL},
       {}},
  };
  return table;
}

const ButtonSetLayout& layout_of(ButtonSet set) {
  for (const auto& layout : layouts()) {
    if (layout.set == set) return layout;
  }
  // A set without a row falls back to the first one, so the Ok row has to stay at the front.
  return layouts().front();
}

// Works on response ids alone, so stock and added buttons give the same words.
const char* outcome_of(int response_id) {
  switch (response_id) {
    case GTK_RESPONSE_OK:
      return "Ok";
    case GTK_RESPONSE_YES:
      return "Yes";
    case GTK_RESPONSE_NO:
      return "No";
    default:  // Cancel, and the box closed without a button
      return "Cancel";
  }
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Looks at the direct children only; a label nested in a further container is left as it is. The
// list belongs to the caller but the widgets in it do not, hence only the list is freed.
void make_labels_selectable(GtkWidget* area) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* item = children; item; item = item->next) {
    if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
  }
  g_list_free(children);
}

const char* default_title(ChooserAction action) {
  switch (action) {
    case ChooserAction::Save:
      return "Save File";
    case ChooserAction::SelectFolder:
      return "Select Folder";
    case ChooserAction::Open:
      break;
  }
  return "Open File";
}

GtkFileChooserAction gtk_action(ChooserAction action) {
  switch (action) {
    case ChooserAction::Save:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case ChooserAction::SelectFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case ChooserAction::Open:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// One location without a local path turns the whole answer into an error, even when the other
// files have paths. The loop still runs to its end, since each file in the list carries a
// reference that `adopt` has to release.
ChooserAnswer chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  bool non_local = false;
  for (GSList* item = files; item; item = item->next) {
    auto file = platform::GObjectPtr<GFile>::adopt(G_FILE(item->data));
    platform::GCharPtr path(g_file_get_path(file.get()));
    if (path) {
      paths.emplace_back(path.get());
    } else {
      non_local = true;
    }
  }
  g_slist_free(files);
  if (non_local) return platform::error("URL is not a valid path");
  return std::optional<std::vector<std::string>>(std::move(paths));
}

}  // namespace

// Finds the custom label by position. With YesNoCancelCustom and labels "Save", "Discard", "Stay",
// GTK_RESPONSE_NO gives "No", which matches index 1 and returns "Discard"; closing the box gives
// "Cancel" and so "Stay". With OkCustom, closing matches no button and plain "Cancel" is returned.
// Missing labels also leave the plain word.
std::string message_answer(const Buttons& buttons, int response_id) {
  std::string outcome = outcome_of(response_id);
  const auto& layout = layout_of(buttons.set);
  if (!layout.fixed_labels.empty()) return outcome;
  for (std::size_t i = 0; i < layout.labelled.size() && i < buttons.labels.size(); ++i) {
    if (outcome == outcome_of(layout.labelled[i])) return buttons.labels[i];
  }
  return outcome;
}

std::string shown_text(const std::string& text, long max_chars) {
  if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) <= max_chars) return text;
  // The limit counts characters while `substr` counts bytes, so the cut is found by walking the
  // UTF-8 text. "héllo" with a limit of 2 is cut at byte 3 and gives "hé…", one character more
  // than the limit.
  const char* cut = g_utf8_offset_to_pointer(text.c_str(), max_chars);
  return text.substr(0, static_cast<size_t>(cut - text.c_str())) + "…";
}

void show_message_box(const MessageBox& box, std::function<void(std::string)> done) {
  const auto& layout = layout_of(box.buttons.set);
  const std::string title = shown_text(box.title, kMaxTitleChars);
  // Texts go through "%s" so that a percent sign in them is shown and not read as a format. The
  // title serves as both the box's heading and its window title.
  GtkWidget* dialog = gtk_message_dialog_new(
      box.parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(box.kind), layout.plain, "%s", title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           shown_text(box.message, kMaxMessageChars).c_str());
  for (std::size_t i = 0; i < layout.labelled.size(); ++i) {
    // A fixed label wins over a custom one. A button is added even when the caller gave too few
    // labels, so its response stays available.
    const char* label = i < layout.fixed_labels.size()  ? layout.fixed_labels[i]
                        : i < box.buttons.labels.size() ? box.buttons.labels[i].c_str()
                                                        : "";
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label, layout.labelled[i]);
    // A page's label is shown as written; an underscore in it is not a mnemonic.
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  }
  make_labels_selectable(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
  // Closing the window answers the box as closed rather than being kept away by it.
  if (box.parent) platform::dismiss_with_parent(GTK_DIALOG(dialog));

  // The handler outlives this call, so it owns copies of the buttons and the callback and does not
  // refer to `box`.
  platform::connect_signal<void(GtkDialog*, gint)>(
      dialog, "response",
      [buttons = box.buttons, done = std::move(done)](GtkDialog* self, gint response) {
        std::string answer = message_answer(buttons, response);
        // Destroying the box frees this handler, so that waits until the handler has returned.
        // Closing the window may already have destroyed it by then; the extra reference keeps
        // the destroyed box valid until the queued destroy has run.
        auto widget = platform::GObjectPtr<GtkWidget>::ref(GTK_WIDGET(self));
        gtk_widget_hide(widget.get());
        platform::post_to_main([widget] { gtk_widget_destroy(widget.get()); });
        done(std::move(answer));
      });
  gtk_widget_show(dialog);
}

void show_file_chooser(const FileChooserRequest& request, std::function<void(ChooserAnswer)> done) {
  auto chooser = platform::GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : default_title(request.action), request.parent,
      gtk_action(request.action), nullptr, nullptr));
  if (request.parent) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(files, request.multiple);
  if (request.action == ChooserAction::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  }
  for (const auto& filter : request.filters) {
    // A new filter starts with a floating reference; `sink` makes it ours, and the chooser holds
    // its own after the filter is added.
    auto entry = platform::GObjectPtr<GtkFileFilter>::sink(gtk_file_filter_new());
    gtk_file_filter_set_name(entry.get(), filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(entry.get(), ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(files, entry.get());
  }
  if (request.start_folder) {
    gtk_file_chooser_set_current_folder(files, request.start_folder->c_str());
  }
  if (request.proposed_name) {
    // When saving, the name is only typed in and need not exist. Otherwise an existing file is
    // preselected, which takes a full path: "/tmp" and "a.txt" become "/tmp/a.txt". Without a
    // start folder the name is then ignored.
    if (request.action == ChooserAction::Save) {
      gtk_file_chooser_set_current_name(files, request.proposed_name->c_str());
    } else if (request.start_folder) {
      std::string proposed = *request.start_folder + "/" + *request.proposed_name;
      gtk_file_chooser_select_filename(files, proposed.c_str());
    }
  }

  // The chooser keeps itself alive through its own handler until it has answered; the handler
  // then hands its reference to the main loop, which lets go once the signal has returned.
  auto keeper = std::make_shared<platform::GObjectPtr<GtkFileChooserNative>>(chooser);
  platform::connect_signal<void(GtkNativeDialog*, gint)>(
      chooser.get(), "response",
      [keeper, done = std::move(done)](GtkNativeDialog* self, gint response) mutable {
        // Any response but accept counts as cancelled and gives an empty optional, which differs
        // from an error. The files are read before the chooser's reference is handed over.
        ChooserAnswer answer = response == GTK_RESPONSE_ACCEPT
                                   ? chosen_paths(GTK_FILE_CHOOSER(self))
                                   : ChooserAnswer(std::optional<std::vector<std::string>>());
        // The chooser holds this handler, the handler holds `keeper`, and `keeper` holds the
        // chooser. Moving the reference out breaks that ring, which would otherwise keep the
        // chooser alive for good.
        platform::post_to_main([held = std::move(*keeper)] {});
        done(std::move(answer));
      });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
}

}  // namespace platform
