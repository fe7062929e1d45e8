#pragma once

#include <string>

#include "bridge/command.h"

namespace services {

// What the program says of itself to its pages.
struct ProgramIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;  // of this desktop program, which the hosted pages run in
};

// "plugin:app|...": what the application says about itself.
bridge::Service app_service(const ProgramIdentity& identity);

}  // namespace services
