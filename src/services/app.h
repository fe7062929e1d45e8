/*
 * Declares a service that keeps its own copy of the application's identity and answers from it
 * under the name "app".
 */
#pragma once

#include <string>

#include "bridge/service.h"

namespace services {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  // Pages receive this one under the command name plivet_version.
  std::string shell_version;
};

// "plugin:app|...": what the application says about itself.
class AppInfoService : public bridge::Service {
 public:
  explicit AppInfoService(AppIdentity identity) : identity_(std::move(identity)) {}
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, bridge::Request& request) override;

 private:
  AppIdentity identity_;
};

}  // namespace services
