#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "platform/ipc.h"
#include "platform/result.h"

namespace zentrova_plivet_lib {

using PickAnswer = std::function<void(platform::Result<platform::Json>)>;

// The program's own file choosers. Each shows its dialog, modal to `parent`, on the main thread
// and answers once the user closes it: the chosen path as text (bytes that are not UTF-8
// replaced by U+FFFD), or null when the user cancelled. Main thread only.
void pick_directory(GtkWindow* parent, PickAnswer done);
void pick_open_path(GtkWindow* parent, PickAnswer done);
// Proposes `filename`, exactly as given, in the chooser's name field.
void pick_save_path(const std::string& filename, GtkWindow* parent, PickAnswer done);

}  // namespace zentrova_plivet_lib
