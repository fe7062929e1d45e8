#pragma once

#include "services/support/service.h"

namespace services {

// The window commands about the desktop around the window: the application's windows,
// monitors, the pointer, the theme, and the two that belong to other platforms.
std::vector<bridge::Command> window_desktop_commands();

}  // namespace services
