#pragma once

#include <string>
#include <string_view>

#include "bridge/command.h"

namespace services {

// "plugin:path|...": joining and normalising paths, their parts, and the user's standard
// folders. Everything but resolve_directory and resolve is worked out on the text alone;
// those two ask GLib for the folders and the working folder, never the file system beyond.
// `identifier` names the program's own folders under the user's configuration, data and
// cache folders.
bridge::Service path_service(std::string identifier);

// `path` with doubled separators, "." segments and ".." segments that follow a name removed;
// ".." above the root is dropped, leading ".." of a relative path are kept. "" becomes ".".
std::string normalize_path(std::string_view path);

}  // namespace services
