#pragma once

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "program/app_state.h"

namespace zentrova_plivet_lib {

// Hands the launch file to the page once: {"content", "path"} the first time, null after that
// and when there was none. The slot is emptied even when the read fails.
platform::Result<nlohmann::json> open_from_arg(zentrova_plivet_lib::AppState& state);

}  // namespace zentrova_plivet_lib
