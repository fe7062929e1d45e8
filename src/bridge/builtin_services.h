#pragma once

#include <string>

#include "bridge/service.h"

namespace bridge {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

// "plugin:app|...": what the application says about itself.
class AppInfoService : public Service {
 public:
  explicit AppInfoService(AppIdentity identity) : identity_(std::move(identity)) {}
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, Request& request) override;

 private:
  AppIdentity identity_;
};

// "plugin:window|...": the state of the calling window, and moving or maximizing it from a
// drag region of the page.
class WindowService : public Service {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, Request& request) override;
};

}  // namespace bridge
