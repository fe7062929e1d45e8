#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace desktop {

// The name of the desktop entry file; its presence anywhere in mimeapps.list means the program
// is already associated.
inline constexpr const char* kDesktopEntryName = "zentrova-plivet.desktop";

// The command name used when the running program's own path cannot be found.
inline constexpr const char* kProgramName = "zentrova-plivet";

// "text/markdown;text/plain": the registered types of the md and txt endings, in that order.
std::string mime_list();

// The Exec key's value as it is written in the desktop entry file: the program path, quoted
// by the Exec rules when it holds a reserved character, then " %f", then escaped as a
// desktop-entry string value.
std::string exec_value_for(const std::string& program_path);

// The whole desktop entry text for a program at `program_path`.
std::string desktop_entry_text(const std::string& program_path);

// The text mimeapps.list should hold after association, given what it holds now: unchanged when
// it already names the desktop entry, otherwise with the default-applications block appended.
std::string association_text(const std::string& existing);

// The absolute path of the running program, or the bare command name when it is unknown.
std::string current_program_path();

// Writes the desktop entry and the default-application lines for a program at `program_path`
// under `home` (the raw value of HOME, absent when unset) and refreshes the desktop's cache.
// Answers the French success sentence or a French error.
platform::Result<std::string> associate_files_for(const std::string& program_path,
                                                  const std::optional<std::string>& home);

// The `associate_files` command: associate_files_for with the running program and HOME.
platform::Result<std::string> associate_files();

}  // namespace desktop
