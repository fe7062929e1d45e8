#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bridge/app.h"
#include "bridge/service.h"
#include "bridge/wire/wire.h"

namespace bridge {

// What the router asks about one call: the access decision for a command name (nothing
// when no access rules apply), and the service of a name (nothing when there is none).
struct Routes {
  std::function<const AccessDecision*(const std::string& cmd)> decide;
  std::function<Service*(std::string_view name)> service;
  const Dispatcher* dispatcher = nullptr;
};

// Everything done with a call whose key has passed: a name with a NUL is refused, the access
// rules judge the name, the arguments are read only for an admitted call, and the call goes
// to its service ("plugin:<name>|<command>") or to the program's dispatcher. `request` comes
// with its responder, caller and labels; every path answers through the responder.
void route_call(const wire::RequestReader& reader, Request request, const Routes& routes);

}  // namespace bridge
