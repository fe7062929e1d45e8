#pragma once

#include "bridge/command.h"

namespace services {

// "plugin:window|...": the state of the calling window, and moving or maximizing it from a
// drag region of the page.
bridge::Service window_service();

}  // namespace services
