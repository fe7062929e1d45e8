#include "program/relaunch.h"

#include "bridge/page_scripts.h"
#include "program/app_state.h"
#include "program/launch_file.h"
#include "services/event/events.h"
#include "shell/startup/startup.h"

namespace program {

void take_relaunch(app::App& app, const std::string& label, const app::Relaunch& relaunch) {
  platform::WebViewHost* host = app.window(label);
  if (host) app::raise_window(host->window(), relaunch.activation_token);
  std::optional<std::string> file = shell::launch_file_among(relaunch.args, relaunch.cwd);
  if (!file) return;
  auto offered = offer_launch_file(app.state<AppState>(), std::move(*file));
  if (!offered) {
    g_warning("cannot take the launch file: %s", offered.error().c_str());
    return;
  }
  const platform::Json target{{"kind", "Window"}, {"label", label}};
  app.state<services::EventHub>().emit(
      app, &target, std::string(bridge::kEventPrefix) + kLaunchFileEvent, nullptr);
}

}  // namespace program
