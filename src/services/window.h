#pragma once

#include "bridge/service.h"

namespace services {

// "plugin:window|...": the state of the calling window, and moving or maximizing it from a
// drag region of the page.
class WindowService : public bridge::Service {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, bridge::Request& request) override;
};

}  // namespace services
