#pragma once

#include <nlohmann/json.hpp>

#include "files/app_state.h"
#include "platform/result.h"

namespace files {

// Hands the launch file to the page once: {"content", "path"} the first time, null after that
// and when there was none. The slot is emptied even when the read fails.
platform::Result<nlohmann::json> open_from_arg(zentrova_plivet_lib::AppState& state);

}  // namespace files
