#pragma once

#include <string>

#include "bridge/command.h"

namespace services {

// "plugin:dialog|...": message boxes ("message") and file choosers ("open", "save") for page
// script. Each call runs on the pool and waits there for its dialog. `app_name` is the title
// of a message box that names none.
bridge::Service dialog_service(std::string app_name = "Zentrova Plivet");

}  // namespace services
