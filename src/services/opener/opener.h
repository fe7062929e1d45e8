#pragma once

#include "bridge/command.h"

namespace services {

// "plugin:opener|...": opens URLs and files in the desktop's other applications and shows
// files in the file manager. Every command runs on the pool.
bridge::Service opener_service();

}  // namespace services
