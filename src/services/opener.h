#pragma once

#include "bridge/service.h"

namespace services {

// The opener service ("plugin:opener|..."): opens URLs and files in the desktop's other
// applications and shows files in the file manager. Every command runs as a task on the pool.
class OpenerService : public bridge::Service {
 public:
  std::string_view name() const override { return "opener"; }
  bool handle(std::string_view command, bridge::Request& request) override;
};

}  // namespace services
