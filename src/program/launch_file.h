#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "files/poisonable_lock.h"
#include "platform/result.h"

namespace program {

// One document of one window: the page a call comes from.
struct DocumentRef {
  std::string window;
  std::uint64_t document = 0;
  bool operator==(const DocumentRef&) const = default;
};

// The launch file's slot: the file waiting for a page, and the one a page last took, so that
// the same window's next document (after a reload or a crash of the web process) gets it again.
struct LaunchSlot {
  std::optional<std::string> waiting;
  std::optional<std::string> taken;
  DocumentRef taken_by;
};

// The launch file's state, one per process, shared by the handlers: the file named on the
// command line (or by a later launch), kept until a page takes it.
class LaunchFileState {
 public:
  explicit LaunchFileState(std::optional<std::string> launch_file);
  LaunchFileState(const LaunchFileState&) = delete;
  LaunchFileState& operator=(const LaunchFileState&) = delete;

  files::PoisonableLock<LaunchSlot>& slot() { return slot_; }

 private:
  files::PoisonableLock<LaunchSlot> slot_;
};

// Hands the launch file to the page: {"content", "path"} the first time a document asks,
// null when it asks again and when there is none. A later document of the window that took
// the file (the page reloaded) gets it again. The waiting file is let go even when its read
// fails.
platform::Result<nlohmann::json> open_from_arg(LaunchFileState& state, const DocumentRef& caller);

// Makes `path` the file waiting for the page, in place of any other (a later launch's file).
platform::Result<void> offer_launch_file(LaunchFileState& state, std::string path);

}  // namespace program
