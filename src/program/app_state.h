#pragma once

#include <optional>
#include <string>

#include "files/poisonable_lock.h"

namespace zentrova_plivet_lib {

// The program's shared state, one per process: the file named on the command line, kept until
// a page takes it.
class AppState {
 public:
  explicit AppState(std::optional<std::string> launch_file);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  files::PoisonableLock<std::optional<std::string>>& launch_file() { return launch_file_; }

 private:
  files::PoisonableLock<std::optional<std::string>> launch_file_;
};

}  // namespace zentrova_plivet_lib
