#pragma once

#include <string>
#include <vector>

#include "bridge/access/origin.h"
#include "platform/web_view.h"
#include "services/app/app.h"

namespace shell {

using bridge::kAppScheme;
inline constexpr const char* kAppOrigin = "plivet://localhost";

// The program's settings, compiled in: read once as it starts and handed by reference to what
// needs them.
struct ProgramSettings {
  // What the app service answers; the name is the one people know the program by, the
  // identifier its name on the session bus, which makes it one program per user session.
  services::ProgramIdentity identity;
  // The folder name of its data, cache and state, its AppArmor profile, its window class.
  std::string short_name;
  // Its one window.
  platform::WindowSpec window;
  // Seconds between automatic retries of a failed load while the failure page is shown (a
  // few seconds at first, at most a minute); the last one repeats.
  std::vector<int> retry_delays_seconds;
};

ProgramSettings program_settings();

}  // namespace shell
