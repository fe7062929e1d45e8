#pragma once

#include <string>

#include "bridge/command.h"

namespace services {

// "plugin:dialog|...": message boxes ("message") and file choosers ("open", "save") for page
// script. Each call opens its dialog on the main thread and is answered when the user closes
// it; no worker waits meanwhile. `app_name` is the title of a message box that names none.
bridge::Service dialog_service(std::string app_name = "Zentrova Plivet");

}  // namespace services
