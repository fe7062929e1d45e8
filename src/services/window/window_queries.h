#pragma once

#include "services/support/table_service.h"

namespace services {

// The window commands about the desktop around the window: the application's windows,
// monitors, the pointer, the theme, and the two that belong to other platforms.
HandlerTable window_desktop_handlers();

}  // namespace services
