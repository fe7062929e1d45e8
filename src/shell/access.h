#pragma once

#include <string>
#include <vector>

#include "bridge/app.h"

namespace shell {

// The program's access rules as the shell applies them to every call. Pages of the app
// scheme at localhost, and of `local_schemes`, are local.
bridge::AccessJudge program_access_judge(std::vector<std::string> local_schemes = {});

}  // namespace shell
