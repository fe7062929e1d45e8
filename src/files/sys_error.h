#pragma once

#include <string>

namespace files {

// The text appended to the program's French error messages for an operating-system error:
// the C library's description of the error number, then the number: "{} (os error {})".
std::string sys_error_description(int error_number);

// The description used when file content is not UTF-8.
inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

// The description used when a path names a pipe, device, socket or folder instead of a file.
inline constexpr const char* kNotRegularFile = "not a regular file";

}  // namespace files
