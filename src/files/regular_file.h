#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace files {

// Whether the last component of a path is taken through when it is a symbolic link.
enum class Links { Follow, DoNotFollow };

// The whole content of the regular file at `path`, of at most `limit` bytes. The file is opened
// without waiting, so a pipe or device is refused at once, as a folder is; a file over the
// limit is refused before any of it is read. With Links::DoNotFollow a symbolic link is refused
// too. The error is the system error description, kNotRegularFile, or "file larger than the
// limit of {limit} bytes".
platform::Result<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                                Links links);

// Everything in the open file `fd` from its start, of at most `limit` bytes, `expected` being
// its size when last looked at (it may have changed since). The error is as read_regular_file's.
platform::Result<std::string> read_open_file(int fd, std::size_t expected, std::size_t limit);

}  // namespace files
