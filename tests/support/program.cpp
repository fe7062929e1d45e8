#include "support/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "support/wait.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>

namespace testing_support {

// `stand_ins_` is filled before start() because the child reads it right after the fork.
Program::Program(const TempDir& home, const std::string& server_url, bool with_display,
                 const std::vector<std::string>& env, std::vector<StandIn> stand_ins)
    : stand_ins_(std::move(stand_ins)) {
  start(PLIVET_BINARY, {}, home, server_url, with_display, env);
}

// In the child, between fork and exec: only system calls, and _exit when one fails.
void Program::place_stand_ins(gpointer program) {
  const auto& stand_ins = static_cast<Program*>(program)->stand_ins_;
  if (stand_ins.empty()) return;
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    _exit(125);
  for (const auto& [stand_in, path] : stand_ins) {
    const char* source = stand_in.empty() ? path.c_str() : stand_in.c_str();
    if (mount(source, path.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(125);
    if (stand_in.empty() &&
        mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(125);
  }
}

Program::Program(const std::string& binary, const std::vector<std::string>& args,
                 const TempDir& home, const std::string& server_url,
                 const std::vector<std::string>& env) {
  start(binary, args, home, server_url, true, env);
}

void Program::start(const std::string& binary, const std::vector<std::string>& args,
                    const TempDir& home, const std::string& server_url, bool with_display,
                    const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = {
      "HOME=" + home.path(), "ZENTROVA_SERVER_URL=" + server_url, "GSETTINGS_BACKEND=memory",
      "GTK_USE_PORTAL=0",    "WEBKIT_DISABLE_COMPOSITING_MODE=1", "NO_AT_BRIDGE=1",
  };
  // A machine where the sandbox cannot start runs the tests without it (see scripts/test.sh).
  for (const char* name : {"PATH", "XDG_RUNTIME_DIR", "LANG", "ZENTROVA_DISABLE_SANDBOX"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  if (with_display) {
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& entry : extra_env) {
    const bool unset = entry.find('=') == std::string::npos;
    const std::string name = unset ? entry + "=" : entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (!unset) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  int err_fd = -1;
  started_ = g_spawn_async_with_pipes(home.path().c_str(), argv.data(), envp.data(),
                                      G_SPAWN_DO_NOT_REAP_CHILD, &Program::place_stand_ins, this,
                                      &pid_, nullptr, nullptr, &err_fd, &error);
  if (!started_) {
    ADD_FAILURE() << "cannot start " << binary << ": " << error->message;
    g_error_free(error);
    return;
  }
  stderr_fd_ = err_fd;
  fcntl(stderr_fd_, F_SETFL, fcntl(stderr_fd_, F_GETFL) | O_NONBLOCK);
  g_child_watch_add(
      pid_,
      [](GPid, gint status, gpointer data) { static_cast<Program*>(data)->wait_status_ = status; },
      this);
}

// The child watch holds `this`, so a running program is killed and the loop turned until the watch
// has fired.
Program::~Program() {
  if (started_ && !wait_status_) {
    kill(pid_, SIGKILL);
    spin_until([&] { return wait_status_.has_value(); }, std::chrono::seconds(5));
  }
  if (stderr_fd_ >= 0) close(stderr_fd_);
  if (started_) g_spawn_close_pid(pid_);
}

// Answers the raw wait status, not the exit code: exit code 3 reads as 768. It is empty when the
// program still runs at the timeout.
std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
  spin_until(
      [&] {
        // Emptied on every turn, as a program that fills the pipe would block and never exit.
        drain();
        return wait_status_.has_value();
      },
      timeout);
  // Picks up what was written between the last drain and the exit.
  drain();
  return wait_status_;
}

const std::string& Program::error_output() {
  drain();
  return stderr_;
}

void Program::drain() {
  if (stderr_fd_ < 0) return;
  char buffer[4096];
  ssize_t n;
  // Ends at 0, when the writers have closed the pipe, and at -1, when nothing is there to read
  // yet.
  while ((n = read(stderr_fd_, buffer, sizeof buffer)) > 0)
    stderr_.append(buffer, static_cast<size_t>(n));
}

std::optional<int> close_refusal_window(Program& program, const XDisplay& x) {
  std::vector<XDisplay::Window> windows;
  spin_until([&] {
    windows = x.windows_of(program.pid());
    return !windows.empty() || !program.running();
  });
  if (windows.size() != 1 || x.utf8_name(windows[0]) != "Zentrova Plivet") {
    ADD_FAILURE() << windows.size()
                  << " windows, not the program's one; it said: " << program.error_output();
    return std::nullopt;
  }
  x.request_close(windows[0]);
  return program.wait();
}

XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(display_);
}

XDisplay::Atom XDisplay::atom(const char* name) const {
  return XInternAtom(display_, name, False);
}

// Reads a property of 32-bit items. One that is absent or of another format gives an empty list.
std::vector<unsigned long> XDisplay::cardinals(Window window, const char* name) const {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display_, window, atom(name), 0, 1 << 20, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands over format 32 data as an array of long, even where a long has 64 bits.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::string XDisplay::utf8_name(Window window) const {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False,
                         atom("UTF8_STRING"), &type, &format, &count, &after, &data) == Success &&
      data)
    out.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return out;
}

// Finds the visible windows whose _NET_WM_PID is `pid`. This works only for programs that set that
// property.
std::vector<Window> XDisplay::windows_of(GPid pid) const {
  std::vector<Window> found;
  // A window manager puts each top-level window inside a frame of its own, so look one
  // level below the root's children too.
  std::function<void(Window, int)> visit = [&](Window at, int depth) {
    Window root_out, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, at, &root_out, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
      std::vector<unsigned long> owner = cardinals(children[i], "_NET_WM_PID");
      // A window without the property may be a frame, so its children are looked at. The root's
      // children are visited at depth 0 and a frame's at depth 1, where the search stops.
      if (owner.empty()) {
        if (depth < 1) visit(children[i], depth + 1);
        continue;
      }
      if (static_cast<GPid>(owner[0]) != pid) continue;
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display_, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found.push_back(children[i]);
    }
    if (children) XFree(children);
  };
  visit(DefaultRootWindow(display_), 0);
  return found;
}

// Asks as a window manager does when its close button is pressed, so the program can run its own
// close handling or refuse.
void XDisplay::request_close(Window window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

// Answers {0, 0} when the window's attributes cannot be read.
std::pair<int, int> XDisplay::size(Window window) const {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return {0, 0};
  return {attributes.width, attributes.height};
}

void XDisplay::resize(Window window, int width, int height) const {
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display_);
}

void XDisplay::set_state(Window window, const char* state, bool on) const {
  std::string name = std::string("_NET_WM_STATE_") + state;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("_NET_WM_STATE");
  event.xclient.format = 32;
  // 1 adds the state and 0 removes it.
  event.xclient.data.l[0] = on ? 1 : 0;
  // Maximized is not one state but two, one for each direction, and a single message can carry
  // both.
  if (name == "_NET_WM_STATE_MAXIMIZED") {
    event.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    event.xclient.data.l[2] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
  } else {
    event.xclient.data.l[1] = static_cast<long>(atom(name.c_str()));
  }
  event.xclient.data.l[3] = 2;  // a pager or task bar asks
  // State changes of a mapped window are requests to the window manager, which listens on the root
  // window with these masks.
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

bool XDisplay::has_state(Window window, const char* state) const {
  std::string name = std::string("_NET_WM_STATE_") + state;
  std::vector<unsigned long> states = cardinals(window, "_NET_WM_STATE");
  auto has = [&](const std::string& atom_name) {
    return std::find(states.begin(), states.end(), atom(atom_name.c_str())) != states.end();
  };
  // A window maximized in one direction only does not count as maximized.
  if (name == "_NET_WM_STATE_MAXIMIZED")
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  return has(name);
}

XDisplay::Window main_window(Program& program, const XDisplay& x) {
  std::vector<XDisplay::Window> windows;
  spin_until(
      [&] {
        windows = x.windows_of(program.pid());
        return !windows.empty() || !program.running();
      },
      std::chrono::seconds(30));
  return windows.empty() ? 0 : windows[0];
}

// Blocks until the tool has ended; true only if it started and exited with 0.
bool run_tool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, nullptr))
    return false;
  return g_spawn_check_wait_status(status, nullptr);
}

// `--sync` makes xdotool wait for the focus to arrive before it types, and the delay puts 100 ms
// between keys.
bool keys_to(XDisplay::Window window, std::vector<std::string> keys) {
  std::vector<std::string> args = {"xdotool", "windowfocus", "--sync", std::to_string(window),
                                   "key",     "--delay",     "100"};
  args.insert(args.end(), keys.begin(), keys.end());
  return run_tool(args);
}

WindowManager::WindowManager() {
  XDisplay x;
  if (!x.get()) return;
  // A window manager that was killed leaves its mark on the root window.
  XDeleteProperty(x.get(), DefaultRootWindow(x.get()), x.atom("_NET_SUPPORTING_WM_CHECK"));
  // Sent off before openbox starts, so that a leftover mark is not taken for the new manager's in
  // the wait below.
  XFlush(x.get());
  char program[] = "openbox";
  char option[] = "--sm-disable";
  char* argv[] = {program, option, nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                 G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid_, &error)) {
    ADD_FAILURE() << "cannot start openbox: " << error->message;
    g_error_free(error);
    return;
  }
  g_child_watch_add(
      pid_, [](GPid, gint, gpointer data) { *static_cast<bool*>(data) = true; }, &exited_);
  // The mark on the root window tells that openbox has taken over. An early exit also ends the
  // wait, but leaves `ready_` false.
  ready_ = spin_until([&] {
             return exited_ ||
                    !x.cardinals(DefaultRootWindow(x.get()), "_NET_SUPPORTING_WM_CHECK").empty();
           }) &&
           !exited_;
  if (!ready_) ADD_FAILURE() << "openbox did not start";
}

WindowManager::~WindowManager() {
  // Zero when there was no display or openbox could not be started.
  if (!pid_) return;
  if (!exited_) kill(pid_, SIGTERM);
  // The child watch writes to `exited_`, so the object waits for it to fire, and kills openbox if
  // it has not ended within ten seconds.
  if (!spin_until([&] { return exited_; }, std::chrono::seconds(10))) {
    kill(pid_, SIGKILL);
    spin_until([&] { return exited_; });
  }
  g_spawn_close_pid(pid_);
}

}  // namespace testing_support
