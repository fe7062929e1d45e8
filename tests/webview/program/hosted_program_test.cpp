/*
 * Runs the program against a local HTTP server and checks from outside what its hosted page may do
 * and how its window behaves. A test registers its pages, starts the program on a fresh home
 * folder, and learns what happened from the server's hit counts, queries and headers, from the
 * program's X windows and from its exit code. Pages report back with fetch calls, so a hit on a
 * reporting path means that the script got that far. Progress is awaited by polling, and many
 * waits also end when the program does, so a crash fails soon instead of using up the time limit.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_processes.h"

namespace {

using testing_support::HttpServer;
using testing_support::keys_to;
using testing_support::Program;
using testing_support::run_tool;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::XDisplay;
using Window = XDisplay::Window;

constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>hosted</p>";
// A page the user can click anywhere on; `on_click` runs on each click.
std::string clickable_page(const std::string& script) {
  // The fixed layer fills the viewport, so a click lands on the page at any window size. The
  // script is pasted in as it stands and must not contain a closing script tag.
  return "<!doctype html><title>hosted</title>"
         "<body style=\"margin:0\"><div id=\"all\" style=\"position:fixed;inset:0\"></div>"
         "<script>" +
         script + "</script></body>";
}

// The program with its window shown and its start page gone on to the server's `path`.
struct Started {
  Program& program;
  XDisplay x;
  Window window = 0;
};

// Gives 0 when no window appeared in time or the program ended first, so callers check for 0
// before using the result. With several windows it takes the first listed, which is why the tests
// call it while only the main one is open.
Window main_window(Program& program, XDisplay& x) {
  std::vector<Window> windows;
  spin_until([&] {
    windows = x.windows_of(program.pid());
    return !windows.empty() || !program.running();
  });
  return windows.empty() ? 0 : windows[0];
}

// A click of the user's in the middle of `window` (a real input event: pages see a gesture).
bool click(Window window) {
  // The point is counted from the window's upper left corner, so the window must be larger than
  // 100 by 100; the 400 by 300 popup below is.
  return run_tool(
      {"xdotool", "mousemove", "--window", std::to_string(window), "100", "100", "click", "1"});
}

// Waits for the program to end. A timeout or death by a signal gives nullopt, which is unequal to
// 0, so comparing the result with 0 catches a crash as well as a failing exit.
std::optional<int> exit_code(Program& program) {
  std::optional<int> status = program.wait();
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

TEST(HostedProgram, KeepsPersistentCookiesAcrossRunsInItsOwnFolders) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  // Max-Age, here one day, makes this cookie outlive the run; the next one has no lifetime and
  // must end with the program's session.
  server.header("/hosted", "Set-Cookie", "kept=1; Max-Age=86400; Path=/");
  server.header("/hosted", "Set-Cookie", "session=1; Path=/");
  // Declared outside the loop: both runs share this home, otherwise the second could not find the
  // first one's cookies.
  TempDir home;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Program program(home, server.origin() + "/hosted", true);
    // The server lives through both runs and its count goes on, so run 1 waits for one hit and run
    // 2 for two.
    ASSERT_TRUE(spin_until([&] { return server.hits("/hosted") == run || !program.running(); },
                           std::chrono::seconds(30)))
        << program.error_output();
    XDisplay x;
    Window window = main_window(program, x);
    ASSERT_NE(window, 0u) << program.error_output();
    x.request_close(window);
    // Also makes sure that the first program is gone before the second starts on the same folders.
    EXPECT_EQ(exit_code(program), 0) << program.error_output();
  }
  std::vector<std::string> cookies = server.request_headers("/hosted", "Cookie");
  ASSERT_EQ(cookies.size(), 2u);
  // The first run had nothing to send. The second sends only the persistent cookie; "session=1"
  // beside it would mean that session cookies are stored too.
  EXPECT_EQ(cookies[0], "");
  EXPECT_EQ(cookies[1], "kept=1");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(home / ".local/share/zentrova-plivet/cookies.sqlite"));
  // WebKitGTK's default folders, which must not appear when the data goes to the program's own.
  for (const char* shared : {".local/share/webkitgtk", ".cache/webkitgtk"})
    EXPECT_FALSE(std::filesystem::exists(home / shared)) << shared;
}

// The server's port at first accepts connections and drops them at once (so the test sees that
// the program tried and failed), then a real server takes the port over.
TEST(HostedProgram, FailedLoadIsRetriedByItselfOnceTheServerStarts) {
  // Non-blocking, so that accept4 returns at once when nobody has connected and the polling below
  // can also notice that the program ended.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays zero, which lets the kernel pick a free one; getsockname then writes the chosen
  // port into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  TempDir home;
  Program program(home, "http://127.0.0.1:" + std::to_string(port) + "/hosted", true);
  int dropped = 0;
  EXPECT_TRUE(spin_until(
      [&] {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
          // Lingering for zero seconds makes close send a reset instead of an orderly shutdown, so
          // the program sees a failed load and no closed connection lingers on the port.
          linger reset{1, 0};
          setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          close(connection);
          ++dropped;
        }
        return dropped > 0 || !program.running();
      },
      std::chrono::seconds(30)))
      << "the program never tried the server";
  // The port must be given up before the real server can bind it.
  close(listener);
  // The wait above also ends when the program does, so this tells a dropped attempt from an early
  // exit.
  ASSERT_TRUE(program.running()) << program.error_output();

  HttpServer server(port);
  server.page("/hosted", kHostedPage);
  // Nothing here prompts the program, so a hit can only come from its own retry.
  EXPECT_TRUE(spin_until([&] { return server.hits("/hosted") > 0; }, std::chrono::seconds(30)));
  EXPECT_TRUE(program.running()) << program.error_output();
}

TEST(HostedProgram, ReloadsTheEditorWhenItsWebProcessIsKilled) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  TempDir home;
  Program program(home, server.origin() + "/hosted", true);
  ASSERT_TRUE(spin_until([&] { return server.hits("/hosted") == 1 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  // At least one process must really have been killed, or the second hit below would prove
  // nothing.
  ASSERT_GT(testing_support::kill_web_processes_of(program.pid()), 0);
  EXPECT_TRUE(spin_until([&] { return server.hits("/hosted") == 2; }, std::chrono::seconds(30)));
  EXPECT_TRUE(program.running()) << program.error_output();
}

TEST(HostedProgram, UnsavedWorkAsksBeforeTheWindowCloses) {
  HttpServer server;
  // Leaving is objected to from the start, both by preventDefault and by returnValue. The click
  // handler only reports that the gesture has reached the page.
  server.page("/hosted",
              clickable_page("addEventListener('beforeunload', (e) => { e.preventDefault(); "
                             "e.returnValue = ''; });"
                             "addEventListener('click', () => fetch('/clicked'));"));
  server.page("/clicked", "");
  TempDir home;
  Program program(home, server.origin() + "/hosted", true);
  ASSERT_TRUE(spin_until([&] { return server.hits("/hosted") == 1 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  XDisplay x;
  Window window = main_window(program, x);
  ASSERT_NE(window, 0u);
  // WebKit asks only once the user has done something on the page.
  ASSERT_TRUE(click(window));
  ASSERT_TRUE(spin_until([&] { return server.hits("/clicked") > 0; }));

  struct Answer {
    const char* name;
    bool by_ctrl_q;  // else by the window manager's close
    std::vector<std::string> keys;
    bool closes;
  };
  // Stay has the focus at first; the next button is Leave. Ctrl+Q goes the close button's way.
  const Answer answers[] = {{"Ctrl+Q, Stay", true, {"Escape"}, false},
                            {"Stay", false, {"Escape"}, false},
                            {"Leave", false, {"Tab", "Return"}, true}};
  // The order matters: both Stay rounds leave the window open for the next round, while Leave ends
  // the program and so must come last.
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    if (answer.by_ctrl_q)
      ASSERT_TRUE(keys_to(window, {"ctrl+q"}));
    else
      x.request_close(window);
    std::vector<Window> windows;
    ASSERT_TRUE(spin_until([&] {
      windows = x.windows_of(program.pid());
      return windows.size() == 2;
    })) << "no question was asked";
    // The list's order is not relied on: whichever of the two is not the main window is the box.
    Window box = windows[0] == window ? windows[1] : windows[0];
    EXPECT_EQ(x.utf8_name(box), "Leave this page?");
    ASSERT_TRUE(keys_to(box, answer.keys));
    if (!answer.closes) {
      // The box must be gone before the next round, which would otherwise count the old one as its
      // own.
      ASSERT_TRUE(spin_until([&] { return x.windows_of(program.pid()).size() == 1; }));
      EXPECT_TRUE(program.running());
      EXPECT_EQ(x.windows_of(program.pid()), std::vector<Window>{window});
    }
  }
  EXPECT_EQ(exit_code(program), 0) << program.error_output();
  // Still the first load: neither asking nor staying fetched the page again.
  EXPECT_EQ(server.hits("/hosted"), 1);
}

// A stand-in for the desktop's opener that records the addresses it is given.
class RecordingOpener {
 public:
  RecordingOpener() {
    // Each call appends its first argument and a newline, so several openings show up as several
    // lines.
    testing_support::write_file(dir_ / "xdg-open",
                                "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_ + "'\n");
    // Without the execute permission a search of PATH would pass the script over.
    std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
  }
  // Puts the folder first so that this script is found before a real xdg-open, and keeps the rest
  // for other tools: a PATH of "/usr/bin" becomes the folder, a colon and "/usr/bin".
  std::string path_entry() const {
    const char* path = std::getenv("PATH");
    return "PATH=" + dir_.path() + ":" + (path ? path : "/usr/bin:/bin");
  }
  // The file first appears when the script is called, so a missing one reads as nothing opened.
  std::string opened() const {
    return testing_support::exists(record_) ? testing_support::read_file(record_) : "";
  }

 private:
  // Must stay declared before record_, whose initial value is built from it; members are
  // initialised in the order of declaration.
  TempDir dir_;
  std::string record_ = dir_ / "opened";
};

TEST(HostedProgram, NewWindowsNeedAGestureAndGoWhereTheyBelong) {
  HttpServer server;
  // The same server under another name is another origin.
  const std::string other = "http://localhost:" + std::to_string(server.port());
  // On loading, the script tries a window of each origin without a gesture, then reports. The
  // first click opens the other origin; later ones open the popup.
  server.page("/hosted", clickable_page("window.open('/blocked');"
                                        "window.open('" +
                                        other +
                                        "/blocked');"
                                        "fetch('/loaded');"
                                        "let clicks = 0;"
                                        "addEventListener('click', () => {"
                                        "  if (++clicks === 1) window.open('" +
                                        other +
                                        "/elsewhere');"
                                        "  else window.open('/popup', 'signin', "
                                        "'width=400,height=300');"
                                        "});"));
  server.page("/loaded", "");
  server.page("/popup", clickable_page("addEventListener('click', () => window.close());"));
  RecordingOpener opener;
  TempDir home;
  Program program(home, server.origin() + "/hosted", true, {opener.path_entry()});
  // Waits for "/loaded", not "/hosted": it is fetched after both blocked attempts, so by then they
  // have been made.
  ASSERT_TRUE(spin_until([&] { return server.hits("/loaded") == 1 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  XDisplay x;
  Window window = main_window(program, x);
  ASSERT_NE(window, 0u);
  // Without a gesture nothing opened.
  EXPECT_EQ(x.windows_of(program.pid()).size(), 1u);
  // Both names lead to this server, so one count covers both attempts.
  EXPECT_EQ(server.hits("/blocked"), 0);
  EXPECT_EQ(opener.opened(), "");

  // Another origin goes to the desktop's browser, and is not loaded here.
  ASSERT_TRUE(click(window));
  // Compares the whole record, so a second address, or one of the blocked ones, would fail it.
  EXPECT_TRUE(spin_until([&] { return opener.opened() == other + "/elsewhere\n"; }))
      << opener.opened();
  EXPECT_EQ(server.hits("/elsewhere"), 0);

  // A sign-in style popup of the same origin is a second window, closed by its page.
  ASSERT_TRUE(click(window));
  std::vector<Window> windows;
  ASSERT_TRUE(spin_until([&] {
    windows = x.windows_of(program.pid());
    // A window can show before its page is requested, and the click that follows needs the page.
    return windows.size() == 2 && server.hits("/popup") == 1;
  })) << "no popup window";
  Window popup = windows[0] == window ? windows[1] : windows[0];
  ASSERT_TRUE(click(popup));
  EXPECT_TRUE(spin_until([&] { return x.windows_of(program.pid()).size() == 1; }));
  EXPECT_TRUE(program.running());
  x.request_close(window);
  EXPECT_EQ(exit_code(program), 0) << program.error_output();
}

TEST(HostedProgram, GrantsNotificationsToTheServerOriginOnly) {
  HttpServer server;
  const std::string other = "http://localhost:" + std::to_string(server.port());
  // Each page asks on the user's click and reports the answer; the first then goes on to a
  // page of another origin.
  server.page("/hosted", clickable_page("addEventListener('click', () => "
                                        "Notification.requestPermission()"
                                        ".then((r) => fetch('/report?' + r))"
                                        ".then(() => { location.href = '" +
                                        other + "/other'; }));"));
  server.page("/other", clickable_page("addEventListener('click', () => "
                                       "Notification.requestPermission()"
                                       ".then((r) => fetch('/report-other?' + r)));"));
  server.page("/report", "");
  server.page("/report-other", "");
  TempDir home;
  Program program(home, server.origin() + "/hosted", true);
  ASSERT_TRUE(spin_until([&] { return server.hits("/hosted") > 0 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  XDisplay x;
  Window window = main_window(program, x);
  ASSERT_NE(window, 0u);
  // A hit on "/hosted" only shows that the page was requested, perhaps before its listener exists,
  // so clicks repeat until one has led on to the other page.
  ASSERT_TRUE(spin_until([&] {
    click(window);
    return server.hits("/other") > 0;
  })) << program.error_output();
  ASSERT_TRUE(spin_until([&] {
    click(window);
    return server.hits("/report-other") > 0;
  })) << program.error_output();
  // A click may land twice before the page goes: every answer counts.
  for (const std::string& answer : server.queries("/report")) EXPECT_EQ(answer, "granted");
  // "default", the answer when no choice was made, would fail here too: the request must be
  // refused outright.
  for (const std::string& answer : server.queries("/report-other")) EXPECT_EQ(answer, "denied");
}

// The start page is given only the scripts it needs; the server's page after it gets all of
// them, in their order (the last freezes the page API).
TEST(HostedProgram, TheServerPageHasTheWholePageApi) {
  HttpServer server;
  // Without the API the fallback object reports "-false", so a missing API shows up as a wrong
  // answer instead of no report.
  server.page("/hosted",
              "<!doctype html><script>const api = window.__PLIVET__ || {};"
              "fetch('/report?' + Object.keys(api).sort().join('-') + '-' + "
              "Object.isFrozen(api));</script>");
  server.page("/report", "");
  TempDir home;
  Program program(home, server.origin() + "/hosted", true);
  ASSERT_TRUE(spin_until([&] { return server.hits("/report") > 0 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  // The names are sorted, so a new API part belongs at its sorted place in this string; the final
  // "true" is the answer to whether the object is frozen.
  EXPECT_EQ(server.queries("/report")[0],
            "app-core-dialog-dpi-event-image-menu-mocks-opener-path-tray-version-webview-"
            "webviewWindow-window-true");
}

}  // namespace
