#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gobject_ptr.h"
#include "support/bus_stand_in.h"
#include "support/http_server.h"
#include "support/offline_copy.h"
#include "support/private_bus.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_processes.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <gdk/gdkx.h>

// One program per user session: a later launch on the same session bus hands its words to
// the running program and ends, and the running window comes to the front.

namespace {

using testing_support::HttpServer;
using testing_support::main_window;
using testing_support::PrivateBus;
using testing_support::Program;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::WindowManager;
using testing_support::XDisplay;
using Window = XDisplay::Window;

constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>hosted</p>";

std::optional<int> exit_code(Program& program, std::chrono::milliseconds within) {
  std::optional<int> status = program.wait(within);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

Window active_window(const XDisplay& x) {
  std::vector<unsigned long> active = x.cardinals(DefaultRootWindow(x.get()), "_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active[0];
}

// A window of the test's own, given the focus, so that the program's window is not the
// active one before a later launch.
class OtherWindow {
 public:
  OtherWindow() : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    gtk_window_set_title(GTK_WINDOW(window_), "elsewhere");
    gtk_widget_show_all(window_);
  }
  ~OtherWindow() { gtk_widget_destroy(window_); }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  // Makes it the active window, as a click on it would; answers whether it became so.
  bool activate(const XDisplay& x) {
    Window id = GDK_WINDOW_XID(gtk_widget_get_window(window_));
    gtk_window_present_with_time(GTK_WINDOW(window_),
                                 gdk_x11_get_server_time(gtk_widget_get_window(window_)));
    return spin_until([&] { return active_window(x) == id; });
  }

 private:
  GtkWidget* window_;
};

TEST(Instance, LaterLaunchEndsAtOnceAndRaisesTheRunningWindow) {
  WindowManager manager;
  ASSERT_TRUE(manager.running());
  PrivateBus bus;
  HttpServer server;
  server.page("/hosted", kHostedPage);
  TempDir home;
  testing_support::write_file(home / "b.md", "| b |\n");
  Program first(PLIVET_BINARY, {}, home, server.origin() + "/hosted", {bus.env()});
  ASSERT_TRUE(spin_until([&] { return server.hits("/hosted") == 1 || !first.running(); },
                         std::chrono::seconds(30)))
      << first.error_output();
  XDisplay x;
  Window window = main_window(first, x);
  ASSERT_NE(window, 0u) << first.error_output();
  ASSERT_EQ(testing_support::web_processes_of(first.pid()).size(), 1u);

  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"with a file", {"b.md"}}, {"without a file", {}}};
  OtherWindow other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(other.activate(x));
    Program later(PLIVET_BINARY, c.args, home, server.origin() + "/hosted", {bus.env()});
    EXPECT_EQ(exit_code(later, std::chrono::seconds(5)), 0) << later.error_output();
    EXPECT_TRUE(spin_until([&] { return active_window(x) == window; }))
        << "the running window was not raised";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(x.windows_of(first.pid()), std::vector<Window>{window});
    EXPECT_EQ(testing_support::web_processes_of(first.pid()).size(), 1u);
  }
  // The later launches loaded nothing.
  EXPECT_EQ(server.hits("/hosted"), 1);
  x.request_close(window);
  EXPECT_EQ(exit_code(first, std::chrono::seconds(20)), 0) << first.error_output();
}

// `--clear-site-data` removes the editor's offline copy: the program that runs does it and shows
// the editor afresh, or, where none runs, the launch does it alone and ends.
TEST(Instance, ClearingSiteDataRemovesTheOfflineCopy) {
  PrivateBus bus;
  HttpServer server;
  // Once its worker keeps it, tells /kept how many workers and caches it found as it started.
  server.page(
      "/hosted",
      "<!doctype html><title>kept</title><script>(async () => {"
      "  const had = [(await navigator.serviceWorker.getRegistrations()).length,"
      "               (await caches.keys()).length];"
      "  await navigator.serviceWorker.register('/sw.js');"
      "  await navigator.serviceWorker.ready;"
      "  while (!(await caches.match('/hosted'))) await new Promise(r => setTimeout(r, 50));"
      "  fetch('/kept?' + had);"
      "})();</script>");
  server.resource("/sw.js",
                  {.content_type = "text/javascript", .body = testing_support::kOfflineCopyWorker});
  server.page("/kept", "");
  const std::string url = server.origin() + "/hosted";
  const std::vector<std::string> clear = {"--clear-site-data"};
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "the program runs" : "no program runs");
    TempDir home;
    const int kept_before = server.hits("/kept");
    std::optional<Program> first;
    first.emplace(PLIVET_BINARY, std::vector<std::string>{}, home, url,
                  std::vector<std::string>{bus.env()});
    ASSERT_TRUE(spin_until([&] { return server.hits("/kept") > kept_before || !first->running(); },
                           std::chrono::seconds(30)))
        << first->error_output();
    const int kept = server.hits("/kept");
    if (!running) {
      ASSERT_EQ(kill(first->pid(), SIGTERM), 0);
      EXPECT_EQ(exit_code(*first, std::chrono::seconds(10)), 0) << first->error_output();
    }
    // With it goes the note of what the program vouches for.
    const std::string record = home / ".local/share/zentrova-plivet/vouched-origins.json";
    testing_support::write_file(record, R"({"origins": []})");
    Program later(PLIVET_BINARY, clear, home, url, {bus.env()});
    EXPECT_EQ(exit_code(later, std::chrono::seconds(20)), 0) << later.error_output();
    EXPECT_FALSE(testing_support::exists(record));
    if (!running)
      first.emplace(PLIVET_BINARY, std::vector<std::string>{}, home, url,
                    std::vector<std::string>{bus.env()});
    // The editor shown afresh found neither the worker nor its copy.
    EXPECT_TRUE(spin_until([&] { return server.hits("/kept") > kept; }, std::chrono::seconds(30)))
        << first->error_output();
    EXPECT_EQ(server.queries("/kept"), std::vector<std::string>(server.hits("/kept"), "0,0"));
    ASSERT_EQ(kill(first->pid(), SIGTERM), 0);
    EXPECT_EQ(exit_code(*first, std::chrono::seconds(10)), 0) << first->error_output();
  }
}

// What cannot be removed (here the note of what the program vouches for, a folder in its
// place) is said, and the launch ends with status 1.
TEST(Instance, ClearingSiteDataSaysWhatCouldNotBeRemoved) {
  PrivateBus bus;
  TempDir home;
  const std::string record = home / ".local/share/zentrova-plivet/vouched-origins.json";
  std::filesystem::create_directories(record + "/inside");
  Program clearing(PLIVET_BINARY, {"--clear-site-data"}, home, "http://127.0.0.1:9/", {bus.env()});
  EXPECT_EQ(exit_code(clearing, std::chrono::seconds(20)), 1) << clearing.error_output();
  EXPECT_NE(clearing.error_output().find("could not be removed: " + record), std::string::npos)
      << clearing.error_output();
}

TEST(Instance, WithoutASessionBusEveryLaunchRunsAlone) {
  HttpServer server;
  server.page("/hosted", kHostedPage);
  TempDir home;
  // The tests' own environment may name a bus; these programs get none.
  Program one(PLIVET_BINARY, {}, home, server.origin() + "/hosted",
              {"DBUS_SESSION_BUS_ADDRESS=disabled:"});
  Program two(PLIVET_BINARY, {}, home, server.origin() + "/hosted",
              {"DBUS_SESSION_BUS_ADDRESS=disabled:"});
  ASSERT_TRUE(
      spin_until([&] { return server.hits("/hosted") == 2 || !one.running() || !two.running(); },
                 std::chrono::seconds(30)))
      << one.error_output() << two.error_output();
  XDisplay x;
  for (Program* program : {&one, &two}) {
    Window window = main_window(*program, x);
    ASSERT_NE(window, 0u) << program->error_output();
    x.request_close(window);
    EXPECT_EQ(exit_code(*program, std::chrono::seconds(20)), 0) << program->error_output();
  }
}

// A page that, once clicked (an edit), would ask before it is left; it notes what it is told
// while it goes into its local storage, and reports the notes of the run before when it loads.
constexpr const char* kDraftPage = R"html(<!doctype html><title>draft</title>
<body style="margin:0"><div style="position:fixed;inset:0"></div><script>
fetch("/marks?" + encodeURIComponent(localStorage.getItem("marks") || ""));
localStorage.removeItem("marks");
const marks = [];
const note = (mark) => { marks.push(mark); localStorage.setItem("marks", marks.join(" ")); };
document.addEventListener("visibilitychange", () => note("visibility:" + document.visibilityState));
addEventListener("pagehide", () => note("pagehide"));
let edited = false;
addEventListener("beforeunload", (e) => { if (edited) { e.preventDefault(); e.returnValue = ""; } });
addEventListener("click", () => { edited = true; fetch("/clicked"); });
onresize = () => fetch("/size?" + innerWidth);
</script></body>)html";

// Each end signal closes the window as its close button does, without asking: the page is
// hidden and left, and the window state is saved as it was, maximized included (the window is
// hidden before it goes, and the hidden window is not maximized any more).
TEST(Instance, EndSignalsCloseAsTheCloseButtonWithoutAskingAndKeepTheWindowState) {
  WindowManager manager;
  ASSERT_TRUE(manager.running());
  HttpServer server;
  server.page("/draft", kDraftPage);
  server.page("/marks", "");
  server.page("/clicked", "");
  server.page("/size", "");
  const std::string url = server.origin() + "/draft";
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir home;
    const int marks_before = server.hits("/marks");
    {
      Program program(home, url, true);
      ASSERT_TRUE(spin_until(
          [&] { return server.hits("/marks") == marks_before + 1 || !program.running(); },
          std::chrono::seconds(30)))
          << program.error_output();
      XDisplay x;
      Window window = main_window(program, x);
      ASSERT_NE(window, 0u);
      // Edited, the page would ask before it is left.
      ASSERT_TRUE(testing_support::run_tool({"xdotool", "mousemove", "--window",
                                             std::to_string(window), "100", "100", "click", "1"}));
      ASSERT_TRUE(spin_until([&] { return server.hits("/clicked") > 0; }));
      x.resize(window, 1000, 700);
      // The program has taken the size once the page has been laid out at it.
      ASSERT_TRUE(spin_until([&] {
        std::vector<std::string> sizes = server.queries("/size");
        return !sizes.empty() && sizes.back() == "1000";
      }));
      x.set_state(window, "MAXIMIZED", true);
      ASSERT_TRUE(spin_until([&] {
        std::vector<std::string> sizes = server.queries("/size");
        return x.has_state(window, "MAXIMIZED") && sizes.back() != "1000";
      })) << "the window manager did not maximize the window";
      ASSERT_EQ(kill(program.pid(), signal), 0);
      EXPECT_EQ(exit_code(program, std::chrono::seconds(2)), 0) << program.error_output();
    }
    Program again(home, url, true);
    ASSERT_TRUE(
        spin_until([&] { return server.hits("/marks") == marks_before + 2 || !again.running(); },
                   std::chrono::seconds(30)))
        << again.error_output();
    // Hidden first, then left (WebKit tells the page it is hidden once more while it unloads).
    platform::GCharPtr marks(
        g_uri_unescape_string(server.queries("/marks").back().c_str(), nullptr));
    EXPECT_EQ(std::string(marks.get()).rfind("visibility:hidden pagehide", 0), 0u) << marks.get();
    XDisplay x;
    Window window = main_window(again, x);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(spin_until([&] { return x.has_state(window, "MAXIMIZED"); })) << "not maximized";
    x.set_state(window, "MAXIMIZED", false);
    EXPECT_TRUE(spin_until([&] {
      return x.size(window) == std::pair{1000, 700};
    })) << x.size(window).first
        << " x " << x.size(window).second;
  }
}

// The desktop's session manager as GTK talks to it: it registers the program as a client,
// asks that client whether the session may end, and takes note of what holds it off.
class SessionManager {
 public:
  explicit SessionManager(const PrivateBus& bus)
      : manager_("org.gnome.SessionManager", "/org/gnome/SessionManager", kManagerXml, &kManager,
                 this, bus.address().c_str()) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kClientXml, nullptr);
    client_ = g_dbus_connection_register_object(
        manager_.connection(), kClientPath, info->interfaces[0], &kClient, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
  }
  ~SessionManager() {
    if (client_) g_dbus_connection_unregister_object(manager_.connection(), client_);
  }

  bool registered() const { return !program_.empty(); }
  // Asks the client whether the session may end; answers whether it answered.
  bool query_end() {
    responses_ = 0;
    g_dbus_connection_emit_signal(manager_.connection(), program_.c_str(), kClientPath,
                                  "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                                  g_variant_new("(u)", 1u), nullptr);
    return spin_until([&] { return responses_ > 0; });
  }
  const std::vector<std::string>& inhibit_reasons() const { return reasons_; }
  int uninhibits() const { return uninhibits_; }

 private:
  static constexpr const char* kClientPath = "/org/gnome/SessionManager/Client1";
  static constexpr const char* kOtherClientPath = "/org/gnome/SessionManager/Client2";
  static constexpr const char* kManagerXml =
      "<node><interface name='org.gnome.SessionManager'>"
      "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' "
      "direction='in'/><arg type='o' direction='out'/></method>"
      "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
      "</interface></node>";
  static constexpr const char* kClientXml =
      "<node><interface name='org.gnome.SessionManager.ClientPrivate'>"
      "<method name='EndSessionResponse'><arg type='b' direction='in'/>"
      "<arg type='s' direction='in'/></method>"
      "<signal name='QueryEndSession'><arg type='u'/></signal>"
      "</interface></node>";

  static void on_manager(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                         const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SessionManager*>(data);
    if (g_str_equal(method, "RegisterClient")) {
      // Other programs on the bus register too (the accessibility bus's launcher); only the
      // program's client is asked and heard.
      const char* app_id = nullptr;
      g_variant_get(parameters, "(&s&s)", &app_id, nullptr);
      const bool ours = g_str_equal(app_id, "com.zentrova.plivet");
      if (ours) self->program_ = sender;
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(o)", ours ? kClientPath : kOtherClientPath));
    } else if (g_str_equal(method, "Inhibit")) {
      const char* reason = nullptr;
      guint32 flags = 0;
      g_variant_get(parameters, "(&su&su)", nullptr, nullptr, &reason, &flags);
      if (flags & 1u) self->reasons_.push_back(reason);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u)", static_cast<guint32>(self->reasons_.size())));
    } else {
      ++self->uninhibits_;
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }
  static void on_client(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar*, GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SessionManager*>(data);
    if (self->program_ == sender) ++self->responses_;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static constexpr GDBusInterfaceVTable kManager{&on_manager, nullptr, nullptr, {}};
  static constexpr GDBusInterfaceVTable kClient{&on_client, nullptr, nullptr, {}};

  testing_support::BusStandIn manager_;
  guint client_ = 0;
  std::string program_;  // the program's unique name on the bus
  int responses_ = 0;
  int uninhibits_ = 0;
  std::vector<std::string> reasons_;
};

TEST(Instance, SessionEndIsHeldOffOnlyByAPageThatWouldAsk) {
  WindowManager manager;
  ASSERT_TRUE(manager.running());
  PrivateBus bus;
  SessionManager session(bus);
  HttpServer server;
  server.page("/draft", kDraftPage);
  server.page("/marks", "");
  server.page("/clicked", "");
  TempDir home;
  Program program(PLIVET_BINARY, {}, home, server.origin() + "/draft", {bus.env()});
  ASSERT_TRUE(spin_until([&] { return server.hits("/marks") == 1 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  ASSERT_TRUE(session.registered());
  XDisplay x;
  Window window = main_window(program, x);
  ASSERT_NE(window, 0u);

  // A clean page holds nothing.
  ASSERT_TRUE(session.query_end()) << "the program did not answer";
  EXPECT_TRUE(session.inhibit_reasons().empty());
  EXPECT_EQ(x.windows_of(program.pid()), std::vector<Window>{window});

  ASSERT_TRUE(testing_support::run_tool(
      {"xdotool", "mousemove", "--window", std::to_string(window), "100", "100", "click", "1"}));
  ASSERT_TRUE(spin_until([&] { return server.hits("/clicked") > 0; }));
  ASSERT_TRUE(session.query_end()) << "the program did not answer";
  ASSERT_TRUE(spin_until([&] { return session.inhibit_reasons().size() == 1; }))
      << "the logout was not held off";
  EXPECT_EQ(session.inhibit_reasons()[0], "“draft” has unsaved changes");
  std::vector<Window> windows;
  ASSERT_TRUE(spin_until([&] {
    windows = x.windows_of(program.pid());
    return windows.size() == 2;
  })) << "no leave box";
  Window box = windows[0] == window ? windows[1] : windows[0];
  EXPECT_EQ(x.utf8_name(box), "Leave this page?");
  // Leave: the window goes, and with it what held the session.
  ASSERT_TRUE(testing_support::keys_to(box, {"Tab", "Return"}));
  EXPECT_EQ(exit_code(program, std::chrono::seconds(20)), 0) << program.error_output();
  EXPECT_EQ(session.uninhibits(), 1);
}

// A page of the origin the demo's build admits, which takes the launch file when it loads and
// when it is told a later launch left one, and reports each answer.
constexpr const char* kTakingPage = R"html(<!doctype html><title>taking</title><script>
const api = window.__PLIVET__;
async function take(why) {
  let got;
  try { got = await api.core.invoke("open_from_arg"); } catch (e) { got = "error: " + e; }
  fetch("/took?" + encodeURIComponent(JSON.stringify({ why, path: got && got.path })));
}
api.event.listen("plivet://launch-file", () => take("event")).then(() => take("load"));
</script>)html";

nlohmann::json took(const HttpServer& server, size_t index) {
  std::vector<std::string> queries = server.queries("/took");
  if (index >= queries.size()) return nullptr;
  platform::GCharPtr text(g_uri_unescape_string(queries[index].c_str(), nullptr));
  return nlohmann::json::parse(text.get(), nullptr, false);
}

// The demo's build (scripts/test.sh names it), which admits pages of one loopback port.
class DemoInstance : public testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("PLIVET_DEMO_PROGRAM");
    const char* port = std::getenv("PLIVET_DEMO_PORT");
    if (!program || !port) GTEST_SKIP() << "PLIVET_DEMO_PROGRAM and PLIVET_DEMO_PORT unset";
    program_ = program;
    port_ = std::atoi(port);
  }
  std::string program_;
  int port_ = 0;
};

TEST_F(DemoInstance, LaterLaunchsFileReachesThePageAndOutlivesItsDocument) {
  WindowManager manager;
  ASSERT_TRUE(manager.running());
  PrivateBus bus;
  HttpServer server(port_);
  server.page("/taking", kTakingPage);
  server.page("/took", "");
  TempDir home;
  testing_support::write_file(home / "a.md", "a");
  testing_support::write_file(home / "b.md", "b");
  const std::string url = server.origin() + "/taking";
  Program first(program_, {"a.md"}, home, url, {bus.env()});
  auto reported = [&](size_t count) {
    return spin_until([&] { return server.queries("/took").size() >= count || !first.running(); },
                      std::chrono::seconds(30));
  };
  ASSERT_TRUE(reported(1)) << first.error_output();
  EXPECT_EQ(took(server, 0), (nlohmann::json{{"why", "load"}, {"path", "a.md"}}));

  Program later(program_, {"b.md"}, home, url, {bus.env()});
  EXPECT_EQ(exit_code(later, std::chrono::seconds(5)), 0) << later.error_output();
  ASSERT_TRUE(reported(2)) << first.error_output();
  EXPECT_EQ(took(server, 1), (nlohmann::json{{"why", "event"}, {"path", home / "b.md"}}));

  // The document the file went to is gone with its web process; the next one gets it again.
  ASSERT_EQ(testing_support::kill_web_processes_of(first.pid()), 1);
  ASSERT_TRUE(reported(3)) << first.error_output();
  EXPECT_EQ(took(server, 2), (nlohmann::json{{"why", "load"}, {"path", home / "b.md"}}));
  EXPECT_EQ(server.hits("/taking"), 2);
}

}  // namespace
