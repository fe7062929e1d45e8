#include "program/relaunch.h"

#include "bridge/page_scripts.h"
#include "program/launch_file.h"
#include "services/event/events.h"
#include "shell/startup/startup.h"

namespace program {

void take_relaunch(app::Runtime& runtime, const std::string& label, const app::Relaunch& relaunch) {
  platform::WebViewHost* host = runtime.window(label);
  if (host) app::raise_window(host->window(), relaunch.activation_token);
  std::optional<std::string> file = shell::launch_file_among(relaunch.args, relaunch.cwd);
  if (!file) return;
  auto offered = offer_launch_file(runtime.state<LaunchFileState>(), std::move(*file));
  if (!offered) {
    g_warning("cannot take the launch file: %s", offered.error().c_str());
    return;
  }
  const platform::Json target{{"kind", "Window"}, {"label", label}};
  runtime.state<services::EventHub>().emit(
      runtime, &target, std::string(bridge::kEventPrefix) + kLaunchFileEvent, nullptr);
}

}  // namespace program
