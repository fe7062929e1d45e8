/*
 * Checks the program from its start to its exit, and the start page that sends it on to the server
 * address. The Program tests run it as a separate process and judge it from outside, by its X11
 * window, memory map, error output and exit status. The StartPage tests load pages in a TestApp
 * inside the test process, where the web view can be queried directly. In both, a local HttpServer
 * counts the requests for the hosted page, which shows whether the program went there and how
 * often.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings/server_url.h"
#include "shell/startup/app_scheme.h"
#include "shell/startup/icon.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testing_support::HttpServer;
using testing_support::Program;
using testing_support::ScopedEnv;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;
using testing_support::XDisplay;

constexpr const char* kHostedPath = "/hosted";
constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>hosted</p>";

TEST(Program, OpensItsWindowLoadsTheStartPageAndExitsWhenClosed) {
  HttpServer server;
  server.page(kHostedPath, kHostedPage);
  TempDir home;
  Program program(home, server.origin() + kHostedPath, true);
  ASSERT_TRUE(program.started());

  // The start page asks for the address and goes there.
  ASSERT_TRUE(spin_until([&] { return server.hits(kHostedPath) > 0 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  // The wait above also ends when the program dies, so a crash is reported at once with its output
  // instead of after 30 seconds.
  ASSERT_TRUE(program.running()) << program.error_output();

  // The tray library, and the menu library it pulls in, wait until a page asks for a tray.
  std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  // Finding WebKit proves that the map was read and names libraries. Without this check, an empty
  // string would pass both absence checks below.
  ASSERT_NE(mapped.find("libwebkit2gtk"), std::string::npos);
  for (const char* library : {"libayatana-appindicator3", "libdbusmenu-gtk3"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is loaded at start";

  XDisplay x;
  ASSERT_NE(x.get(), nullptr);
  std::vector<Window> windows;
  // The page request can arrive before the window is mapped, so the window is polled for
  // separately.
  ASSERT_TRUE(spin_until([&] {
    windows = x.windows_of(program.pid());
    return !windows.empty();
  })) << "no window of the program is mapped";
  ASSERT_EQ(windows.size(), 1u);
  Window window = windows[0];

  EXPECT_EQ(x.utf8_name(window), "Zentrova Plivet");
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x.get(), window, &attributes));
  // X reports the size of the window itself, without the frame a window manager may add.
  EXPECT_EQ(attributes.width, 1280);
  EXPECT_EQ(attributes.height, 800);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x.get(), window, &hints, &supplied));
  // A size hint counts only when its flag is set, so the flag is checked before the minimum is
  // read.
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 800);
  EXPECT_EQ(hints.min_height, 600);
  EXPECT_FALSE(hints.flags & PMaxSize) << hints.max_width << "x" << hints.max_height;

  // The window icon is the built-in one, pixel for pixel (ARGB in each item).
  std::vector<unsigned long> icon = x.cardinals(window, "_NET_WM_ICON");
  const int side = shell::kIconSize;
  // The property holds width, height and then one item per pixel. It may carry further images
  // after the first, so a longer one is accepted and only the first is compared.
  ASSERT_GE(icon.size(), 2u + side * side);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  std::vector<std::uint8_t> rgba = shell::default_window_icon();
  int differing = 0;
  for (int i = 0; i < side * side; ++i) {
    // The built-in icon stores the bytes R, G, B, A, while the property packs them as ARGB: 11 22
    // 33 FF in hex becomes FF112233.
    unsigned long argb = static_cast<unsigned long>(rgba[i * 4 + 3]) << 24 |
                         static_cast<unsigned long>(rgba[i * 4]) << 16 |
                         static_cast<unsigned long>(rgba[i * 4 + 1]) << 8 | rgba[i * 4 + 2];
    // Xlib hands each 32-bit item over in a long, which has 64 bits on 64-bit Linux, so the upper
    // half is masked off. Counting the mismatches gives one failure instead of one per pixel.
    if ((icon[2 + i] & 0xFFFFFFFFul) != argb) ++differing;
  }
  EXPECT_EQ(differing, 0);

  // The start page made one request, and nothing else asked the server anything.
  EXPECT_EQ(server.hits(kHostedPath), 1);

  x.request_close(window);
  std::optional<int> status = program.wait();
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
  // The exit code has a meaning only after a normal exit; a process killed by a signal has none.
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status << "\n" << program.error_output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << program.error_output();
}

TEST(Program, WithoutADisplayReportsTheFailureAndExits101) {
  HttpServer server;
  server.page(kHostedPath, kHostedPage);
  TempDir home;
  // The last argument withholds the display. The address still points at a page that is served, so
  // the zero hits at the end mean the program never asked for it.
  Program program(home, server.origin() + kHostedPath, false);
  ASSERT_TRUE(program.started());
  std::optional<int> status = program.wait();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 101);
  EXPECT_NE(program.error_output().find("erreur lors de l'exécution de l'application"),
            std::string::npos)
      << program.error_output();
  EXPECT_EQ(server.hits(kHostedPath), 0);
}

// Records every top-level navigation the web view is asked for, and stops those to `blocked`.
class NavigationLog {
 public:
  // The signal handler keeps a bare pointer to this object, so the log must stay at one address
  // while connected, and the view must outlive it. Declaring the log after its TestApp gives that
  // order, as locals are destroyed in reverse.
  NavigationLog(WebKitWebView* view, std::string blocked)
      : view_(view), blocked_(std::move(blocked)) {
    id_ = g_signal_connect(view, "decide-policy", G_CALLBACK(&NavigationLog::decide), this);
  }
  ~NavigationLog() { g_signal_handler_disconnect(view_, id_); }
  // A copy would share the handler id and disconnect it a second time, while the handler went on
  // writing to the original.
  NavigationLog(const NavigationLog&) = delete;
  NavigationLog& operator=(const NavigationLog&) = delete;
  const std::vector<std::string>& targets() const { return targets_; }

 private:
  static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type, NavigationLog* self) {
    // The signal also fires for new windows and for responses. The cast below fits only navigation
    // decisions; FALSE leaves the others to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Recorded before the check against blocked_, so a stopped navigation is listed too.
    self->targets_.push_back(target);
    // This is an exact string comparison, so blocked_ must be spelled the way WebKit reports the
    // address.
    if (target != self->blocked_) return FALSE;
    webkit_policy_decision_ignore(decision);
    // TRUE says that the decision has been made, which keeps WebKit's default handler from
    // running.
    return TRUE;
  }

  WebKitWebView* view_;
  std::string blocked_;
  gulong id_ = 0;
  std::vector<std::string> targets_;
};

TEST(StartPage, AnyAppSchemePathGoesToTheServerAddress) {
  HttpServer server;
  server.page(kHostedPath, kHostedPage);
  const std::string hosted = server.origin() + kHostedPath;
  ScopedEnv env;
  // The spaces and the newline must be trimmed, since the page has to end up at exactly the hosted
  // address. The variable is set before the TestApp exists.
  env.set("ZENTROVA_SERVER_URL", "  " + hosted + "\n");
  TestApp t;
  ASSERT_TRUE(t.load("plivet://localhost/some/path?q#f"));
  // An exact match also shows that the path, query and fragment of the first address are not
  // carried over.
  ASSERT_TRUE(spin_until([&] { return t.page().document_uri() == hosted; }))
      << "still at " << t.page().document_uri();
  spin_until([&] { return !webkit_web_view_is_loading(t.page().view()); });
  EXPECT_EQ(server.hits(kHostedPath), 1);
  // location.replace: the start page is not in the history.
  EXPECT_FALSE(webkit_web_view_can_go_back(t.page().view()));

  // The hosted application gets the page API, but its calls are refused.
  auto r = t.run(
      "const api = window.__PLIVET__;"
      "let answer;"
      "try { answer = 'answered ' + await api.core.invoke('get_server_url'); }"
      "catch (e) { answer = 'refused'; }"
      "return [location.href, typeof api.dialog, typeof api.opener, answer];");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, platform::Json::array({hosted, "object", "object", "refused"}));
}

// Served from another origin, the start page's call is refused, and it falls back to the
// built-in address (stopped here, so that nothing goes out to the network).
TEST(StartPage, RefusedCallGoesToTheBuiltInAddress) {
  HttpServer server;
  // This is the program's own start page, but over HTTP it has the server's origin instead of the
  // app scheme's.
  server.page("/start.html", shell::embedded_assets().at("index.html"));
  ScopedEnv env;
  // A working address is configured on purpose: no hits on it at the end show that the refused
  // call did not give it away.
  env.set("ZENTROVA_SERVER_URL", server.origin() + kHostedPath);
  TestApp t;
  // The log must be connected before the load, because the start page itself is the first target
  // and the fallback the second.
  NavigationLog log(t.page().view(), shell::kBuiltInServerUrl);
  ASSERT_TRUE(t.load(server.origin() + "/start.html"));
  ASSERT_TRUE(spin_until([&] { return log.targets().size() >= 2; })) << "no navigation";
  // Leaves time for an unwanted third navigation to show up before the count is fixed at two.
  spin_for(std::chrono::milliseconds(200));
  ASSERT_EQ(log.targets().size(), 2u);
  EXPECT_EQ(log.targets()[1], shell::kBuiltInServerUrl);
  EXPECT_EQ(server.hits(kHostedPath), 0);
}

}  // namespace
