#pragma once

#include <string>

#include "platform/ipc.h"
#include "platform/result.h"

namespace zentrova_plivet_lib {

// The program's own file choosers. Each shows its dialog on the main thread and blocks the
// calling worker until the user closes it; the answer is the chosen path as text (bytes that
// are not UTF-8 replaced by U+FFFD), or null when the user cancelled.
platform::Result<platform::Json> pick_directory();
platform::Result<platform::Json> pick_open_path();
// Proposes `filename`, exactly as given, in the chooser's name field.
platform::Result<platform::Json> pick_save_path(const std::string& filename);

}  // namespace zentrova_plivet_lib
