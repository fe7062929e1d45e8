#pragma once

#include <string>
#include <string_view>

#include "files/regular_file.h"
#include "platform/result.h"

namespace files {

// Replaces the whole content of the file at `path` with `bytes` without ever leaving a
// half-written document: the new text goes to a temporary file beside the target (symbolic
// links resolved first, unless asked not to), is flushed to disk, takes the target's permission
// bits and is renamed over it. Files with other hard links or another owner, and folders that do
// not let us create the temporary file, are written in place instead. The error is the system error
// description alone ("Permission denied (os error 13)"); callers add their own words. With
// Links::DoNotFollow a symbolic link at `path` is itself replaced by the new file, and what it
// points to is left alone.
platform::Result<void> save_file(const std::string& path, std::string_view bytes,
                                 Links links = Links::Follow);

}  // namespace files
