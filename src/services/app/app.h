#pragma once

#include <string>

#include "bridge/command.h"

namespace services {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

// "plugin:app|...": what the application says about itself.
bridge::Service app_service(AppIdentity identity);

}  // namespace services
