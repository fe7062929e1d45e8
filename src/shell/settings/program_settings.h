#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/access/decision.h"
#include "platform/web_view.h"
#include "shell/startup/app_scheme.h"

namespace shell {

using bridge::kAppScheme;
inline constexpr const char* kAppOrigin = "plivet://localhost";

// The fixed description of the application, compiled into the program.
struct ProgramSettings {
  // Read by the program: its identity, its one window, the failure page's retries and the
  // folder name of its data.
  std::string product_name = "Zentrova Plivet";
  std::string version = "0.1.0";
  std::string identifier = "com.zentrova.plivet";
  platform::WindowSpec window;
  // Seconds between automatic retries of a failed load while the failure page is shown (a
  // few seconds at first, at most a minute); the last one repeats.
  std::vector<int> retry_delays_seconds = {3, 6, 12, 24, 48, 60};
  std::string short_name = "zentrova-plivet";

  // Whether the application registers under its identifier on the session bus, which makes
  // it one program per user session.
  bool gtk_application_id_from_identifier = true;
};

ProgramSettings program_settings();

// Everything the shell runs the program with.
struct AppContext {
  ProgramSettings config;
  AssetTable assets;
  std::vector<std::uint8_t> icon_rgba;
  std::vector<std::string> page_scripts;
  // The access rules over the commands the program assembled; run() sets them.
  std::shared_ptr<const bridge::AccessRules> access;
};

// Builds the context from the embedded assets (the caller prepares them).
AppContext build_application_context(AssetTable assets);

}  // namespace shell
