#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "bridge/runtime.h"
#include "platform/ipc.h"

namespace testing_support {

// Runs `command` of `service` for a call with `payload` as the router would after admitting
// it: through the dispatcher, on the main thread or the pool as the entry says, answering
// through `responder`. False, leaving the responder untouched, when the service has no such
// command.
inline bool call_service(const bridge::Service& service, const std::string& command,
                         platform::Payload payload, platform::ResponderPtr responder,
                         bridge::Runtime* runtime = nullptr) {
  bool known = std::any_of(service.commands.begin(), service.commands.end(),
                           [&](const bridge::Command& entry) { return entry.name == command; });
  if (!known) return false;
  bridge::Dispatcher dispatcher;
  dispatcher.add_service(service);
  auto call = std::make_unique<bridge::Call>(command, std::move(payload));
  call->runtime = runtime;
  dispatcher.dispatch(bridge::CommandName("plugin:" + service.name + "|" + command),
                      std::move(call), std::move(responder));
  return true;
}

}  // namespace testing_support
