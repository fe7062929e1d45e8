#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

enum class MessageKind { Info, Warning, Error };

enum class ButtonSet {
  Ok,
  OkCancel,
  YesNo,
  YesNoCancel,
  OkCustom,
  OkCancelCustom,
  YesNoCancelCustom
};

// The buttons of a message box; `labels` holds the custom labels of the *Custom sets, in the
// order the buttons are shown (one, two or three of them).
struct Buttons {
  ButtonSet set = ButtonSet::Ok;
  std::vector<std::string> labels;
};

struct MessageBox {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  Buttons buttons;
  GtkWindow* parent = nullptr;  // the box is modal to it when set
};

// The most characters a message box shows of its title and of its message; longer texts are
// cut there and end in "…" (laying out megabytes of text would hold the main loop for
// seconds).
inline constexpr long kMaxTitleChars = 200;
inline constexpr long kMaxMessageChars = 10000;

// `text` cut after `max_chars` characters, with "…" in place of the rest.
std::string shown_text(const std::string& text, long max_chars);

// The answer of a message box for the GTK response id it ended with: "Ok", "Cancel", "Yes" or
// "No" (closing counts as "Cancel"), replaced by the custom label when the set has one for it.
std::string message_answer(const Buttons& buttons, int response_id);

// Shows a modal message box and calls `done` with its answer once the user has pressed a
// button or closed it; closing its parent window closes it first. Main thread only.
void show_message_box(const MessageBox& box, std::function<void(std::string)> done);

enum class ChooserAction { Open, Save, SelectFolder };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileChooserRequest {
  ChooserAction action = ChooserAction::Open;
  std::optional<std::string> title;  // absent: "Open File", "Save File" or "Select Folder"
  std::vector<FileFilter> filters;
  bool multiple = false;
  std::optional<std::string> start_folder;
  std::optional<std::string> proposed_name;
  GtkWindow* parent = nullptr;  // the chooser is modal to it when set
};

// What a chooser answers: nothing when cancelled, else the chosen file names as raw bytes; an
// error when the chooser handed back a location that has no local path.
using ChooserAnswer = platform::Result<std::optional<std::vector<std::string>>>;

// Shows the desktop's file chooser and calls `done` once the user has accepted or cancelled
// it. Main thread only.
void show_file_chooser(const FileChooserRequest& request, std::function<void(ChooserAnswer)> done);

}  // namespace platform
