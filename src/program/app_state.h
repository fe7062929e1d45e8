#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/poisonable_lock.h"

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

// The program's shared state, one per process: the file named on the command line (or by a
// later launch), kept until a page takes it.
class AppState {
 public:
  explicit AppState(std::optional<std::string> launch_file);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  files::PoisonableLock<LaunchSlot>& launch_file() { return launch_file_; }

 private:
  files::PoisonableLock<LaunchSlot> launch_file_;
};

}  // namespace program
