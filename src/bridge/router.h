#pragma once

#include <functional>
#include <string>

#include "bridge/access/decision.h"
#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "bridge/runtime.h"
#include "bridge/wire/wire.h"

namespace bridge {

// Who made a call: the runtime, the calling window and its document's address.
struct Caller {
  Runtime* runtime = nullptr;
  std::string window;
  std::string origin;
};

// What the router asks about one call: the access verdict for a command name (nothing when
// no access rules apply), and the dispatcher that runs it.
struct Routes {
  std::function<const Verdict*(const CommandName& name)> decide;
  const Dispatcher* dispatcher = nullptr;
  // The texts the calling document sent ahead in parts.
  wire::RequestReader::TakeUpload take_upload;
};

// Everything done with a call whose key has passed: an overlong name or one with a NUL is
// refused, the access
// rules judge the name, the arguments are read only for an admitted call, and the call goes
// to the dispatcher. Every path answers through `responder`.
void route_call(const wire::RequestReader& reader, Caller caller,
                const platform::ResponderPtr& responder, const Routes& routes);

}  // namespace bridge
