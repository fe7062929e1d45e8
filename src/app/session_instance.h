#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"

namespace app {

// The answer to a later launch: it waits while a copy of this lives, shows what it is told on
// its own standard output and error, and ends with the status set (0 unless told otherwise).
class LaunchReply {
 public:
  explicit LaunchReply(GApplicationCommandLine* line)
      : line_(platform::GObjectPtr<GApplicationCommandLine>::ref(line)) {}
  void print(const std::string& text);
  void print_error(const std::string& text);
  void set_status(int status);

 private:
  platform::GObjectPtr<GApplicationCommandLine> line_;
};

// A later launch of the program, as the running one receives it.
struct Relaunch {
  std::vector<std::string> args;  // the words after the program's own path, as typed
  std::string cwd;                // the folder that launch was started in
  // The launcher's startup id (X11) or activation token (Wayland); empty when it gave none.
  std::string activation_token;
  std::shared_ptr<LaunchReply> reply;
};

// The program as one GtkApplication per user session: the first launch runs it, a later
// launch with the same id on the same session bus hands its arguments to the running one and
// ends. Without a session bus every launch runs alone.
class SessionInstance {
 public:
  // Without an id every launch runs alone.
  explicit SessionInstance(const std::string& id);
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  GtkApplication* get() const { return app_.get(); }

  // Called once in the running program, before its main loop, with the first launch's words.
  void on_start(std::function<void()> start) { start_ = std::move(start); }
  // Called in the running program for every later launch.
  void on_relaunch(std::function<void(const Relaunch&)> relaunched) {
    relaunched_ = std::move(relaunched);
  }

  // From now on SIGTERM, SIGINT and SIGHUP call `ending` from the main loop instead of ending
  // the process at once.
  void on_end_signals(std::function<void()> ending);

  // Called when the session manager asks whether the session may end (a logout); what it
  // inhibits before it returns holds the session.
  void on_query_end(std::function<void()> asked) { query_end_ = std::move(asked); }
  // Holds off the end of the session while the answer lives, for `reason` (shown to the
  // user); 0 when the session manager took no note.
  guint inhibit_logout(GtkWindow* window, const std::string& reason);
  void uninhibit(guint cookie);

  // Registers and runs until the last window has closed; answers the exit status. In a later
  // launch it answers at once, once the running program has taken the arguments.
  int run(int argc, char** argv);

 private:
  int on_command_line(GApplicationCommandLine* line);

  platform::GObjectPtr<GtkApplication> app_;
  std::function<void()> start_;
  std::function<void(const Relaunch&)> relaunched_;
  bool started_ = false;
  std::function<void()> ending_;
  std::function<void()> query_end_;
  std::vector<platform::SourceGuard> signal_sources_;
};

// Opens the default display for GTK; false when there is none.
bool open_display();

// Brings `window` to the front with the focus, passing on the launcher's token so that the
// desktop lets a window the user did not click take the focus.
void raise_window(GtkWindow* window, const std::string& activation_token);

}  // namespace app
