#pragma once

#include "app/runtime.h"
#include "shell/settings/program_settings.h"

namespace shell {

// The shell's view of the context; each window the application opens is equipped as below.
app::RuntimeSetup shell_context(const AppContext& context);

// What decides how a window is equipped.
struct WindowEquipment {
  std::vector<int> retry_delays_seconds;  // of the load recovery
  std::string main_label;                 // the window that gets the habits
  std::shared_ptr<const bridge::AccessRules> rules;
};

// Gives `host` everything a window of the program gets, in the order its signals ask them.
void equip_window(app::Runtime& runtime, const std::shared_ptr<platform::WebViewHost>& host,
                  const WindowEquipment& equipment);

}  // namespace shell
