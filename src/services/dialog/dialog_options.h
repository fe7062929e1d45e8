#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "platform/widgets/dialog_gtk.h"

namespace services {

// The arguments of "message": `title`, `message`, `kind` and `buttons`, in that order.
platform::Result<platform::MessageBox> read_message_box(const bridge::Args& args,
                                                        std::string_view default_title);

// The `options` of "open" and "save", as the chooser they ask for.
platform::Result<platform::FileChooserRequest> read_open_options(const bridge::Args& args);
platform::Result<platform::FileChooserRequest> read_save_options(const bridge::Args& args);

// Drops "." parts and repeated or trailing separators; ".." stays (the path service's
// normalize_path is the one that resolves it).
std::string drop_dot_parts(std::string_view path);

struct StartPlace {
  std::optional<std::string> folder;
  std::optional<std::string> name;
};

// Where a chooser given `default_path` starts: in the folder it names, or in its parent with
// its last component proposed as the file name.
StartPlace start_place(std::string_view default_path);

}  // namespace services
