#pragma once

#include <memory>
#include <string>

#include "app/runtime.h"
#include "bridge/access/decision.h"
#include "shell/settings/program_settings.h"

namespace shell {

// What decides how a window is equipped, beside the program's settings.
struct WindowEquipment {
  std::shared_ptr<const bridge::AccessRules> rules;
  // What the main window's bar says while pages run without the sandbox; empty in it.
  std::string unsandboxed_notice;
};

// What the runtime is built with for the program: its window and start page, the page
// scripts, the icon, the website data folders, the access rules and the trust in a loopback
// origin; each window it opens is equipped as below. `settings` must outlive the runtime.
app::RuntimeSetup runtime_setup(const ProgramSettings& settings, WindowEquipment equipment);

// Gives `host` everything a window of the program gets, in the order its signals ask them.
void equip_window(app::Runtime& runtime, const std::shared_ptr<platform::WebViewHost>& host,
                  const ProgramSettings& settings, const WindowEquipment& equipment);

}  // namespace shell
