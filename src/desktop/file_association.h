#pragma once

#include <functional>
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

// The whole desktop entry text for a program at `program_path`, in English: what an install
// puts in share/applications, before the translations of its texts are merged in.
std::string desktop_entry_text(const std::string& program_path);

// The entry an install put in the system's applications folders (XDG_DATA_DIRS) for the
// program at `program_path`, translations and all, when there is one.
std::optional<std::string> installed_entry_text(const std::string& program_path);

// The text mimeapps.list should hold after association, given what it holds now: unchanged when
// it already names the desktop entry, otherwise with the default-applications block appended.
std::string association_text(const std::string& existing);

// The absolute path of the running program, or the bare command name when it is unknown.
std::string current_program_path();

// The folders the desktop reads its applications and default-application list from, as GLib
// finds them: XDG_DATA_HOME and XDG_CONFIG_HOME when set, else under HOME.
struct UserDirs {
  std::string data;    // holds applications/
  std::string config;  // holds mimeapps.list
};

// UserDirs from the raw environment values (absent when unset). An unset, empty or non-UTF-8
// HOME, or folder values that are not UTF-8, answer "HOME introuvable".
platform::Result<UserDirs> user_dirs(const std::optional<std::string>& home,
                                     const std::optional<std::string>& config_home,
                                     const std::optional<std::string>& data_home);

// Writes the desktop entry and the default-application lines for a program at `program_path`
// and starts the refresh of the desktop's cache without waiting for it. Answers the entry's
// path or a French error.
platform::Result<std::string> write_association(const std::string& program_path,
                                                const UserDirs& dirs);

// The desktop entry id the desktop opens files of `mime_type` with, if any.
using DefaultLookup = std::function<std::optional<std::string>(const std::string& mime_type)>;

// Answers an error naming the first type whose default is not our entry ("association sans
// effet pour {type} : {what opens it}").
platform::Result<void> check_defaults(const DefaultLookup& lookup);

// GIO's answer for the default application of `mime_type`, in this process.
std::optional<std::string> gio_default_for(const std::string& mime_type);

// The `associate_files` command: writes the association for the running program where the
// desktop reads it, then asks GIO whether it took effect for both types. Answers the French
// success sentence or a French error.
platform::Result<std::string> associate_files();

}  // namespace desktop
