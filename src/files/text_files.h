#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace files {

// The largest file read_text_file reads: 256 MiB.
inline constexpr size_t kMaxTextFileSize = 256u * 1024 * 1024;

// The whole content of a regular file (links followed) as UTF-8 text. A pipe, device or folder
// is refused without waiting on it, and so is a file over kMaxTextFileSize before any of it is
// read. Error: "Lecture impossible de {path} : {reason}", the path as quoted_path gives it.
platform::Result<std::string> read_text_file(const std::string& path);

// Replaces the file's content with `content`, creating it if needed.
// Error: "Écriture impossible : {reason}".
platform::Result<void> write_text_file(const std::string& path, std::string_view content);

// Names of the regular files (links followed) in a folder whose names end with `ext`, sorted by
// their UTF-8 bytes. Error: "Lecture du dossier {path} impossible : {reason}", the path as
// quoted_path gives it.
platform::Result<std::vector<std::string>> list_dir(const std::string& path,
                                                    const std::string& ext);

// Whether `path` names a folder, links followed; false on any failure.
bool dir_exists(const std::string& path);

// True when `bytes` is UTF-8; NUL bytes are valid characters.
bool is_utf8(std::string_view bytes);

// `bytes` with every maximal invalid subpart replaced by one U+FFFD.
std::string repair_utf8(std::string_view bytes);

// The most of a path an error message quotes: a longer one keeps its start and its end
// (where the file's own name is) around "…", cut between characters.
inline constexpr size_t kQuotedPathBytes = 240;
std::string quoted_path(std::string_view path);

}  // namespace files
