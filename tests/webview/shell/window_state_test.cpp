#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/habits/window_state.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using testing_support::HttpServer;
using testing_support::Program;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::WindowManager;
using testing_support::XDisplay;
using Window = XDisplay::Window;

std::string state_file(const TempDir& home) {
  return home.path() + "/.local/state/zentrova-plivet/window-state";
}

// The program under a home of its own, serving a small hosted page.
class ProgramRun {
 public:
  explicit ProgramRun(const TempDir& home) : program_(home, start(server_), true) {}

  // The program's one window once it is mapped and its page has run.
  Window window() {
    std::vector<Window> windows;
    EXPECT_TRUE(spin_until(
        [&] {
          windows = x_.windows_of(program_.pid());
          return (!windows.empty() && server_.hits("/size") > 0) || !program_.running();
        },
        std::chrono::seconds(30)))
        << "no window: " << program_.error_output();
    return windows.empty() ? 0 : windows[0];
  }
  XDisplay& x() { return x_; }
  // Whether the page has been laid out `width` wide.
  bool page_is(int width) {
    return spin_until([&] {
      for (const std::string& size : server_.queries("/size"))
        if (size.rfind(std::to_string(width) + "x", 0) == 0) return true;
      return false;
    });
  }

  // Closes the window as the window manager would; answers whether the program ended well.
  bool close(Window window) {
    x_.request_close(window);
    std::optional<int> status = program_.wait();
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

 private:
  static std::string start(HttpServer& server) {
    // The page says when it has been laid out at a new size.
    server.page("/hosted",
                "<!doctype html><title>hosted</title><p>hosted<script>"
                "const report = () => fetch('/size?' + innerWidth + 'x' + innerHeight);"
                "report(); onresize = report;</script>");
    server.page("/size", "");
    return server.origin() + "/hosted";
  }

  HttpServer server_;
  Program program_;
  XDisplay x_;
};

bool has_size(XDisplay& x, Window window, int width, int height) {
  return spin_until([&] { return x.size(window) == std::make_pair(width, height); });
}

TEST(WindowState, SizeAndMaximizedComeBackAtTheNextStart) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TempDir home;
  {
    ProgramRun run(home);
    Window window = run.window();
    ASSERT_NE(window, 0u);
    run.x().resize(window, 1000, 700);
    ASSERT_TRUE(has_size(run.x(), window, 1000, 700)) << run.x().size(window).first;
    ASSERT_TRUE(run.page_is(1000))
        << "the program did not take the new size: now " << run.x().size(window).first << " x "
        << run.x().size(window).second;
    run.x().set_state(window, "MAXIMIZED", true);
    ASSERT_TRUE(spin_until([&] { return run.x().has_state(window, "MAXIMIZED"); }));
    ASSERT_TRUE(run.close(window));
  }
  shell::WindowState saved = shell::load_window_state(state_file(home));
  EXPECT_EQ(saved.size, (shell::Size{1000, 700}));
  EXPECT_TRUE(saved.maximized);
  EXPECT_FALSE(saved.fullscreen);

  ProgramRun again(home);
  Window window = again.window();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(spin_until([&] { return again.x().has_state(window, "MAXIMIZED"); }))
      << "not maximized";
  // Unmaximized, it has the size the user gave it.
  again.x().set_state(window, "MAXIMIZED", false);
  EXPECT_TRUE(has_size(again.x(), window, 1000, 700))
      << again.x().size(window).first << " x " << again.x().size(window).second;
  EXPECT_TRUE(again.close(window));
}

// Tiled to the screen's full height, as a window dragged to an edge is: neither maximized
// nor a size the user chose.
TEST(WindowState, ATiledWindowIsSavedAtTheSizeTheUserGaveIt) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TempDir home;
  {
    ProgramRun run(home);
    Window window = run.window();
    ASSERT_NE(window, 0u);
    run.x().resize(window, 1000, 700);
    ASSERT_TRUE(has_size(run.x(), window, 1000, 700));
    ASSERT_TRUE(run.page_is(1000));
    run.x().set_state(window, "MAXIMIZED_VERT", true);
    ASSERT_TRUE(spin_until([&] { return run.x().size(window).second > 700; }))
        << "the window manager did not tile the window";
    ASSERT_TRUE(run.close(window));
  }
  shell::WindowState saved = shell::load_window_state(state_file(home));
  EXPECT_FALSE(saved.maximized);
  EXPECT_EQ(saved.size, (shell::Size{1000, 700}));
}

TEST(WindowState, AnUnusableStateFileGivesTheConfiguredSize) {
  struct Case {
    const char* name;
    std::string text;  // a pipe nobody writes to when empty
  } cases[] = {
      {"damaged", std::string("\x01\xff[window\nwidth=1000\n\0garbage", 30)},
      {"larger than the screen", "[window]\nwidth=20000\nheight=20000\nmaximized=false\n"},
      {"below the minimum", "[window]\nwidth=640\nheight=480\n"},
      {"not numbers", "[window]\nwidth=wide\nheight=tall\n"},
      {"a pipe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    ASSERT_EQ(g_mkdir_with_parents((home.path() + "/.local/state/zentrova-plivet").c_str(), 0700),
              0);
    if (c.text.empty())
      ASSERT_EQ(mkfifo(state_file(home).c_str(), 0600), 0);
    else
      testing_support::write_file(state_file(home), c.text);
    ProgramRun run(home);
    Window window = run.window();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(has_size(run.x(), window, 1280, 800))
        << run.x().size(window).first << " x " << run.x().size(window).second;
    EXPECT_FALSE(run.x().has_state(window, "MAXIMIZED"));
    EXPECT_TRUE(run.close(window));
  }
}

TEST(WindowState, F11SwitchesFullScreenAndTheNextStartComesBackSo) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  TempDir home;
  {
    ProgramRun run(home);
    Window window = run.window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(testing_support::keys_to(window, {"F11"}));
    ASSERT_TRUE(spin_until([&] { return run.x().has_state(window, "FULLSCREEN"); }))
        << "F11 did not make the window full screen";
    ASSERT_TRUE(run.close(window));
  }
  shell::WindowState saved = shell::load_window_state(state_file(home));
  EXPECT_TRUE(saved.fullscreen);
  EXPECT_EQ(saved.size, (shell::Size{1280, 800}));

  ProgramRun again(home);
  Window window = again.window();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(spin_until([&] { return again.x().has_state(window, "FULLSCREEN"); }));
  ASSERT_TRUE(testing_support::keys_to(window, {"F11"}));
  EXPECT_TRUE(spin_until([&] { return !again.x().has_state(window, "FULLSCREEN"); }));
  EXPECT_TRUE(has_size(again.x(), window, 1280, 800))
      << again.x().size(window).first << " x " << again.x().size(window).second;
  EXPECT_TRUE(again.close(window));
}

}  // namespace
