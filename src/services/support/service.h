#pragma once

#include <string_view>

#include "bridge/args.h"
#include "bridge/command.h"
#include "bridge/runtime.h"
#include "platform/result.h"

// What every service family builds on: its handlers take the one bridge::Call and answer a
// Result (a JSON value converts to the Reply), in a table of bridge::Command rows.
namespace services {

using bridge::Call;
using bridge::RunsOn;
using platform::Json;
using platform::Result;

// The window a call names by its argument `member` (a window label), or the calling window
// when the call names none; `not_found` when there is no such window (or it has no view).
Result<platform::WebViewHost*> named_window(const Call& call, std::string_view member,
                                            std::string_view not_found);

// The error of a command that exists only for other platforms.
platform::Error not_on_this_platform(std::string_view what);

}  // namespace services
