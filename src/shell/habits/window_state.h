#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/web_view.h"

namespace shell {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// What the window was like when it last closed: its size when neither maximized nor full
// screen, those two states, and the page's zoom level.
struct WindowState {
  std::optional<Size> size;
  bool maximized = false;
  bool fullscreen = false;
  double zoom = 1.0;
  bool operator==(const WindowState&) const = default;
};

inline constexpr double kMinZoom = 0.3;
inline constexpr double kMaxZoom = 3.0;

// $XDG_STATE_HOME/zentrova-plivet/window-state (read from the environment at each call).
std::string window_state_path();

// The largest window-state file read; the program writes a few hundred bytes.
inline constexpr std::size_t kMaxWindowStateBytes = 64 * 1024;

// The saved state; anything missing, unreadable or out of range reads as not saved, and so
// does anything but a regular file of at most kMaxWindowStateBytes (a link is not followed).
WindowState load_window_state(const std::string& path);
// Writes the state with the safe save, making the folder first; a link there is replaced, not
// written through.
platform::Result<void> save_window_state(const std::string& path, const WindowState& state);

// The size to open at: the saved one when it fits the monitor's work area and is not below
// the window's minimum, else the configured size.
Size restored_size(const std::optional<Size>& saved, Size configured, Size minimum,
                   std::optional<Size> work_area);

// The work area of the monitor a new window opens on; none without a display.
std::optional<Size> primary_work_area();

// Applies the saved state to the settings of the window about to open.
void restore_window(platform::WindowSpec& window, const WindowState& state,
                    std::optional<Size> work_area);

// Keeps track of the window's size, states and zoom while it lives, and saves them to
// `path` when it goes. `asked_maximized`: the program opened the window maximized.
void remember_window_state(platform::WebViewHost& host, std::string path, bool asked_maximized);

}  // namespace shell
