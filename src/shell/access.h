#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/app.h"

namespace shell {

// The program's access rules as the shell applies them to every call. Pages of the app
// scheme at localhost, and of `local_schemes`, are local. The trusted origins of the hosted
// application are those compiled in unless `trusted_origins` names others.
bridge::AccessJudge program_access_judge(
    std::vector<std::string> local_schemes = {},
    std::optional<std::vector<std::string>> trusted_origins = std::nullopt);

}  // namespace shell
