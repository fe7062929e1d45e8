#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/web_view.h"
#include "shell/settings/program_settings.h"

namespace shell {

// The launch file: the first argument, kept exactly as typed, when it names an existing
// regular file (links followed) the user may read. Anything else, further arguments
// included, is ignored.
std::optional<std::string> launch_file_from_args(int argc, char** argv);

// A first argument that is no launch file: the path as typed and why it cannot be opened
// ("No such file or directory", "it is a folder").
struct UnopenableFile {
  std::string path;
  std::string reason;
};
std::optional<UnopenableFile> unopenable_launch_file(int argc, char** argv);

// Names the file that could not be opened, and why, in a bar of the window and on standard
// error; the page gets no file.
void tell_unopenable_launch_file(platform::WebViewHost& host, const UnopenableFile& file);

// The launch file of a later launch: the first of its words that names a regular file, made
// absolute against the folder that launch started in (the running program's is another).
std::optional<std::string> launch_file_among(const std::vector<std::string>& words,
                                             const std::string& cwd);

// Reports a start-up failure on standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace shell
