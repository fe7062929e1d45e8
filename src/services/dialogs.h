#pragma once

#include <string>
#include <string_view>

#include "bridge/service.h"

namespace services {

// The "dialog" service: message boxes ("message") and file choosers ("open", "save") for page
// script. Each dialog is modal to the calling page's window and answers when closed; no call
// holds a worker while it waits.
class DialogService : public bridge::Service {
 public:
  // `app_name` is the title of a message box that names none.
  explicit DialogService(std::string app_name = "Zentrova Plivet");

  std::string_view name() const override { return "dialog"; }
  bool handle(std::string_view command, bridge::Request& request) override;

 private:
  std::string app_name_;
};

}  // namespace services
