// Drawing without the GPU (shell/loading/rendering.cpp): when asked, and by itself where the
// web process ends before it could show a page.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "shell/loading/rendering.h"
#include "support/child_tests.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/web_processes.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

// A loopback port that takes connections and never answers, so a page that asks it for
// something never finishes loading.
class SilentServer {
 public:
  SilentServer() : service_(platform::GObjectPtr<GSocketService>::adopt(g_socket_service_new())) {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address, G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(address);
    g_object_unref(loopback);
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(&SilentServer::hold), this);
    g_socket_service_start(service_.get());
  }
  ~SilentServer() { g_socket_service_stop(service_.get()); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/never"; }

 private:
  static gboolean hold(GSocketService*, GSocketConnection* connection, GObject*,
                       SilentServer* self) {
    self->held_.push_back(platform::GObjectPtr<GSocketConnection>::ref(connection));
    return TRUE;
  }

  platform::GObjectPtr<GSocketService> service_;
  std::vector<platform::GObjectPtr<GSocketConnection>> held_;
  guint16 port_ = 0;
};

bool without_gpu(TestApp& t) {
  return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(
             t.page().view())) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

// The tests' environment has WebKit draw without the GPU already
// (WEBKIT_DISABLE_COMPOSITING_MODE, which also stops a web view from asking for it), so the
// cases below run in a test process of their own without it. Each web view first asks for
// the GPU, as WebKit does by default on a machine that has one.
void ask_for_gpu(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

TEST(SoftwareRenderingWithGpu, DISABLED_TheEnvironmentSwitchTurnsTheGpuOff) {
  ScopedEnv env;
  struct Case {
    const char* value;
    bool off;
  } cases[] = {{nullptr, false}, {"0", false}, {"yes", false}, {"1", true}};
  for (const Case& c : cases) {
    if (c.value)
      env.set(shell::kSoftwareRenderingVariable, c.value);
    else
      env.unset(shell::kSoftwareRenderingVariable);
    auto view = platform::GObjectPtr<WebKitWebView>::sink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
    ask_for_gpu(view.get());
    shell::draw_as_asked(view.get());
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(
                  view.get())) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
              c.off)
        << (c.value ? c.value : "unset");
  }
}

TEST(SoftwareRenderingWithGpu, DISABLED_AWebProcessThatDiesBeforeItsFirstPageTurnsTheGpuOff) {
  TempDir state;
  ScopedEnv env;
  env.set("XDG_STATE_HOME", state.path());
  env.unset(shell::kSoftwareRenderingVariable);
  SilentServer silent;
  TestApp::set_test_page("hangs.html", "<!doctype html><p>drawing<img src='" + silent.url() + "'>");
  TestApp::set_test_page("shown.html", "<!doctype html><p>shown");

  // A web process that had shown its page and then died is no sign of a drawing failure.
  TestApp shown;
  ask_for_gpu(shown.page().view());
  ASSERT_TRUE(shown.load("plivet-test://localhost/shown.html"));
  int terminated = 0;
  g_signal_connect_swapped(shown.page().view(), "web-process-terminated",
                           G_CALLBACK(+[](int* n) { ++*n; }), &terminated);
  ASSERT_GT(testing_support::kill_web_processes_of(getpid()), 0);
  ASSERT_TRUE(spin_until([&] { return terminated > 0; }));
  EXPECT_FALSE(without_gpu(shown));

  TestApp hangs;
  ask_for_gpu(hangs.page().view());
  hangs.page().load("plivet-test://localhost/hangs.html");
  // Killed once it has started the page (a web process killed while it starts up takes
  // WebKit's own process down with it), while the page still loads.
  ASSERT_TRUE(spin_until([&] { return hangs.page().document() > 0; }));
  ASSERT_TRUE(webkit_web_view_is_loading(hangs.page().view()));
  ASSERT_GT(testing_support::kill_web_processes_of(getpid()), 0);
  EXPECT_TRUE(spin_until([&] { return without_gpu(hangs); }));
}

TEST(SoftwareRendering, FallsBackWhereTheGpuPathCannotDraw) {
  testing_support::ChildTests child = testing_support::run_child_tests(
      "SoftwareRenderingWithGpu.*", {"WEBKIT_DISABLE_COMPOSITING_MODE="}, {});
  EXPECT_TRUE(child.passed) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 2 tests"), std::string::npos) << child.output;
}

}  // namespace
