#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/result.h"
#include "program/app_state.h"

namespace program {

// Hands the launch file to the page: {"content", "path"} the first time a document asks,
// null when it asks again and when there is none. A later document of the window that took
// the file (the page reloaded) gets it again. The waiting file is let go even when its read
// fails.
platform::Result<nlohmann::json> open_from_arg(AppState& state, const DocumentRef& caller);

// Makes `path` the file waiting for the page, in place of any other (a later launch's file).
platform::Result<void> offer_launch_file(AppState& state, std::string path);

}  // namespace program
