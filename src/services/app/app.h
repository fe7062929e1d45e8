#pragma once

#include <string>

#include "bridge/command.h"

namespace services {

struct ProgramIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

// "plugin:app|...": what the application says about itself.
bridge::Service app_service(ProgramIdentity identity);

}  // namespace services
