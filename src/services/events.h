#pragma once

#include "bridge/command.h"

namespace services {

// "plugin:event|...": pages listen for named events and emit them, to every listener or to
// listeners of one target. The listeners live on the main thread and die with the document
// that registered them.
bridge::Service event_service();

}  // namespace services
