#pragma once

#include <string>
#include <string_view>

#include "bridge/service.h"

namespace services {

// "plugin:path|...": joining and normalising paths, their parts, and the user's standard
// folders. Everything but resolve_directory and resolve is worked out on the text alone;
// those two ask GLib for the folders and the working folder, never the file system beyond.
class PathService : public bridge::Service {
 public:
  // `identifier` names the program's own folders under the user's configuration, data and
  // cache folders.
  explicit PathService(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string_view name() const override { return "path"; }
  bool handle(std::string_view command, bridge::Request& request) override;

 private:
  std::string identifier_;
};

// `path` with doubled separators, "." segments and ".." segments that follow a name removed;
// ".." above the root is dropped, leading ".." of a relative path are kept. "" becomes ".".
std::string normalize_path(std::string_view path);

}  // namespace services
