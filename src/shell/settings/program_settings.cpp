#include "shell/settings/program_settings.h"

#include "bridge/access/tables.h"

namespace shell {

ProgramSettings program_settings() {
  ProgramSettings settings;
  settings.identity = {"Zentrova Plivet", PLIVET_VERSION, "com.zentrova.plivet", PLIVET_VERSION};
  settings.short_name = "zentrova-plivet";
  settings.window.label = std::string(bridge::kMainWindow);
  settings.window.title = "Zentrova Plivet";
  settings.window.url = std::string(kAppOrigin) + "/index.html";
  settings.window.width = 1280;
  settings.window.height = 800;
  settings.window.min_width = 800;
  settings.window.min_height = 600;
  settings.window.resizable = true;
  settings.window.visible = true;
  settings.retry_delays_seconds = {3, 6, 12, 24, 48, 60};
  return settings;
}

}  // namespace shell
