#pragma once

#include <string>
#include <string_view>

namespace files {

// A path as the key of the file work done on it, so that work on one file keeps its order: made
// absolute against the working folder and plain by its spelling alone ("." and empty components
// dropped, ".." taking away the component before it), without asking any file system, which
// might not answer. Two spellings of one path give one key; a symbolic link and its target give
// two.
std::string path_key(std::string_view path);

// The key of the folder that the path's last component is in.
std::string folder_key(std::string_view path);

}  // namespace files
