#include "shell/settings/program_settings.h"

#include "bridge/access/decision.h"
#include "bridge/page_scripts.h"
#include "shell/startup/icon.h"

namespace shell {

ProgramSettings program_settings() {
  ProgramSettings config;
  config.window.label = std::string(bridge::kMainWindow);
  config.window.title = "Zentrova Plivet";
  config.window.url = std::string(kAppOrigin) + "/index.html";
  config.window.width = 1280;
  config.window.height = 800;
  config.window.min_width = 800;
  config.window.min_height = 600;
  config.window.resizable = true;
  config.window.visible = true;
  return config;
}

AppContext build_application_context(AssetTable assets) {
  AppContext context;
  context.config = program_settings();
  context.assets = std::move(assets);
  context.icon_rgba = default_window_icon();
  context.page_scripts = bridge::page_scripts();
  return context;
}

}  // namespace shell
