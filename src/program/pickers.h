#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/ipc.h"
#include "platform/result.h"

namespace program {

// The program's own file choosers. The answer is the chosen path as text (bytes that are not
// UTF-8 replaced by U+FFFD), or null when the user cancelled.
using PickDone = std::function<void(platform::Result<platform::Json>)>;

// On the main thread: shows the chooser modal to `parent` (none when null) and calls `done`
// once the user closes it, so a chooser left open holds no worker.
void start_pick_directory(GtkWindow* parent, PickDone done);
void start_pick_open_path(GtkWindow* parent, PickDone done);
// Proposes `filename`, exactly as given, in the chooser's name field.
void start_pick_save_path(GtkWindow* parent, const std::string& filename, PickDone done);

}  // namespace program
