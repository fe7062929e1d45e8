#pragma once

#include <glib.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

// Xlib's own types, declared here so that its macros (None, Status, Bool) stay out of the
// files that include this one.
struct _XDisplay;

namespace testing_support {

// The shipped program, started as the desktop would start it, with its standard error kept.
class Program {
 public:
  // `env` entries ("NAME=value") are added to, or replace, the program's usual environment;
  // a bare "NAME" unsets it. Each of `stand_ins` ({stand-in, path}) is seen at its path by the
  // program alone, in a mount namespace of its own (a missing system tool, say); one without a
  // stand-in ({"", path}) makes the path read-only there.
  using StandIn = std::pair<std::string, std::string>;
  Program(const TempDir& home, const std::string& server_url, bool with_display,
          const std::vector<std::string>& env = {}, std::vector<StandIn> stand_ins = {});
  // Another build of the program, given command-line arguments, with the display.
  Program(const std::string& binary, const std::vector<std::string>& args, const TempDir& home,
          const std::string& server_url, const std::vector<std::string>& env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  GPid pid() const { return pid_; }

  // Waits for the process to end; answers its wait status.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool running() const { return !wait_status_; }

  const std::string& error_output();

 private:
  void start(const std::string& binary, const std::vector<std::string>& args, const TempDir& home,
             const std::string& server_url, bool with_display, const std::vector<std::string>& env);
  static void place_stand_ins(gpointer program);
  void drain();

  std::vector<StandIn> stand_ins_;
  bool started_ = false;
  GPid pid_ = 0;
  int stderr_fd_ = -1;
  std::string stderr_;
  std::optional<int> wait_status_;
};

// A connection of its own to the display the tests run on, to look at the program's window
// as a window manager would.
// A window manager (openbox) on the tests' display while the object lives: maximizing and
// full screen are the window manager's to grant.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return ready_; }

 private:
  GPid pid_ = 0;
  bool ready_ = false;
  bool exited_ = false;
};

class XDisplay {
 public:
  using Window = unsigned long;
  using Atom = unsigned long;

  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  _XDisplay* get() const { return display_; }
  Atom atom(const char* name) const;

  // Property `name` of `window` as 32-bit items (held in longs by Xlib).
  std::vector<unsigned long> cardinals(Window window, const char* name) const;
  std::string utf8_name(Window window) const;
  // The mapped top-level windows of the process `pid`.
  std::vector<Window> windows_of(GPid pid) const;
  // What a window manager sends when the user closes a window.
  void request_close(Window window) const;
  // The size of `window`'s inside, 0 x 0 when it is gone.
  std::pair<int, int> size(Window window) const;
  // Asks for a new size, as a user dragging the border would.
  void resize(Window window, int width, int height) const;
  // Asks the window manager to add or remove _NET_WM_STATE_<state> (MAXIMIZED, FULLSCREEN),
  // as a task bar would; answers whether the window has the state.
  void set_state(Window window, const char* state, bool on) const;
  bool has_state(Window window, const char* state) const;

 private:
  _XDisplay* display_;
};

// The program's first mapped window, once there is one (0 if it ends or none comes in 30 s).
XDisplay::Window main_window(Program& program, const XDisplay& x);

// A start-up the program refuses: waits for its one window, which must bear the program's
// name, and closes it as the user would. Answers the program's wait status, or nothing (after
// saying why) when no such window came.
std::optional<int> close_refusal_window(Program& program, const XDisplay& x);

// Runs a desktop tool on the test display (xdotool) and answers whether it succeeded.
bool run_tool(const std::vector<std::string>& args);

// Key presses (xdotool's names: "ctrl+q", "F11") into `window`, given the keyboard focus
// first (there may be no window manager to give it).
bool keys_to(XDisplay::Window window, std::vector<std::string> keys);

}  // namespace testing_support
