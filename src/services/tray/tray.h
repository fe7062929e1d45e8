#pragma once

#include "bridge/command.h"

namespace services {

// "plugin:tray|...": tray icons through the StatusNotifierItem protocol. Needs a
// ResourceTable and a WindowMenus among the application's state.
bridge::Service make_tray_service();

// Whether a StatusNotifierWatcher owns its name on the session bus.
bool tray_host_present();

}  // namespace services
