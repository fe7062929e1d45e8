// The window and web view services' answers about the desktop, and the window's built-in
// events, from a page in a visible window under the test's X server.
#include <gtest/gtest.h>

#include <string>

#include "services/webview/webview.h"
#include "support/bridge.h"
#include "support/program.h"
#include "support/test_app.h"
#include "support/wait.h"

// Last, and its macros that clash with the test framework's names undone.
#include <X11/Xlib.h>
#undef None
#undef Bool

namespace {

using bridge_tests::load_local;
using platform::Json;
using testing_support::spin_until;
using testing_support::TestApp;

// A visible window is needed because the tests wait for it to be mapped and then move, resize and
// focus it.
TestApp::Options visible() {
  TestApp::Options options;
  options.visible = true;
  return options;
}

// Each test starts with a new application whose page keeps an empty list, `window.got`. `call`
// asks a service through the page's own `invoke`, and `heard` polls the list. `listen_all` has to
// run before the action under test, since the list holds only what came after the listeners were
// registered.
class ServicesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        load_local(t_, "window.html", "<title>window</title><script>window.got = [];</script>"));
    // Mapping completes in the main loop, so a test that began sooner could move or focus a window
    // that is not on the screen yet.
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(t_.page().window())); }));
  }
  void TearDown() override {
    // GTK's settings belong to the whole process, so a dark preference left on would leak into the
    // tests that run later.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
  // `args` is pasted in as JavaScript source, so `{x: 10, y: 20}` with bare keys is fine, while
  // `cmd` must not contain a single quote. A refused command is caught in the page and comes back
  // under `error`, so `r.ok` is false only when the script itself failed.
  Json call(const std::string& cmd, const std::string& args = "{}") {
    auto r = t_.run("try { return { ok: await window.__PLIVET__.core.invoke('" + cmd + "', " +
                    args + ") }; } catch (e) { return { error: String(e) }; }");
    EXPECT_TRUE(r.ok) << cmd << ": " << r.error;
    return r.value;
  }
  // Waits until the page has heard an event `name` whose payload satisfies `match`.
  bool heard(const std::string& name, const std::function<bool(const Json&)>& match) {
    // Kept outside the polling so that the failure message can print the last list seen. The list
    // is never emptied: an earlier event that fits counts too, so `match` has to be specific where
    // that matters.
    Json last;
    bool found = spin_until([&] {
      auto r = t_.run("return window.got;");
      last = r.value;
      if (!last.is_array()) return false;
      for (const Json& e : last)
        if (e["event"] == "plivet://" + name && match(e["payload"])) return true;
      return false;
    });
    // Not fatal, so callers may ignore the result and the checks after it still run.
    if (!found) ADD_FAILURE() << "no " << name << " among " << last.dump();
    return found;
  }
  // The last two events are listened for on the window `other`, not on the page's own. Their
  // payload is overwritten with 'other', which lets `heard` tell that these listeners caught them.
  void listen_all() {
    // By the page's own names for them, which must be the ones the program emits.
    auto r = t_.run(
        "const { listen, BuiltinEvent: B } = window.__PLIVET__.event;"
        "for (const n of ['WINDOW_RESIZED', 'WINDOW_MOVED', 'WINDOW_FOCUS', 'WINDOW_BLUR',"
        "    'WINDOW_THEME_CHANGED', 'WINDOW_SCALE_FACTOR_CHANGED', 'WINDOW_CREATED',"
        "    'WEBVIEW_CREATED'])"
        "  await listen(B[n], (e) => window.got.push(e));"
        "for (const n of ['WINDOW_CLOSE_REQUESTED', 'WINDOW_DESTROYED'])"
        "  await listen(B[n], (e) => window.got.push({...e, payload: 'other'}),"
        "               { target: { kind: 'Window', label: 'other' } });");
    ASSERT_TRUE(r.ok) << r.error;
  }
  TestApp t_{visible()};
};

TEST_F(ServicesWindow, AnswersAboutWindowsWebViewsMonitorsAndThePointer) {
  EXPECT_EQ(call("plugin:window|get_all_windows")["ok"], Json::array({"main"}));
  EXPECT_EQ(call("plugin:webview|get_all_webviews")["ok"],
            Json::parse(R"([{"label":"main","windowLabel":"main"}])"));
  EXPECT_EQ(call("plugin:window|title")["ok"], "Zentrova Plivet");
  EXPECT_EQ(call("plugin:webview|webview_size")["ok"],
            Json::parse(R"({"width":1280,"height":800})"));
  EXPECT_EQ(call("plugin:webview|webview_position")["ok"], Json::parse(R"({"x":0,"y":0})"));

  testing_support::XDisplay x;
  const int screen = DefaultScreen(x.get());
  // The only monitor starts at the screen's origin and spans the whole screen. The expected size
  // is read through Xlib, not from the service under test.
  const Json whole{{"x", 0}, {"y", 0}};
  const Json size{{"width", DisplayWidth(x.get(), screen)},
                  {"height", DisplayHeight(x.get(), screen)}};
  Json monitors = call("plugin:window|available_monitors")["ok"];
  // Fatal, because everything below indexes the first monitor.
  ASSERT_EQ(monitors.size(), 1u) << monitors;
  EXPECT_EQ(monitors[0]["position"], whole);
  EXPECT_EQ(monitors[0]["size"], size);
  EXPECT_EQ(monitors[0]["scaleFactor"], 1);
  // Equal to the full size, as no panel reserves space on the test's screen.
  EXPECT_EQ(monitors[0]["workArea"]["size"], size);
  for (const char* cmd : {"plugin:window|primary_monitor", "plugin:window|current_monitor"})
    EXPECT_EQ(call(cmd)["ok"], monitors[0]) << cmd;
  EXPECT_EQ(call("plugin:window|monitor_from_point", "{x: 10, y: 20}")["ok"], monitors[0]);
  // -5 lies left of a monitor that starts at 0; the answer is null, not the nearest monitor.
  EXPECT_EQ(call("plugin:window|monitor_from_point", "{x: -5, y: 20}")["ok"], nullptr);
  EXPECT_EQ(call("plugin:window|monitor_from_point", "{x: 'left', y: 20}")["error"],
            "invalid args `x` for command `monitor_from_point`: invalid type: string \"left\", "
            "expected a number");

  // With no source window the move is unconditional, and with the root as destination 321,123 are
  // screen coordinates. `0L` stands where `None` would, since that macro is undefined above.
  XWarpPointer(x.get(), 0L, DefaultRootWindow(x.get()), 0, 0, 0, 0, 321, 123);
  // Xlib only queues the warp; the sync waits until the server has carried it out, before the
  // service asks for the position.
  XSync(x.get(), False);
  EXPECT_EQ(call("plugin:window|cursor_position")["ok"], Json::parse(R"({"x":321,"y":123})"));
  // A second position shows that the answer is read anew on each call.
  XWarpPointer(x.get(), 0L, DefaultRootWindow(x.get()), 0, 0, 0, 0, 17, 900);
  XSync(x.get(), False);
  EXPECT_EQ(call("plugin:window|cursor_position")["ok"], Json::parse(R"({"x":17,"y":900})"));

  for (const char* cmd : {"plugin:window|activity_name", "plugin:window|scene_identifier"}) {
    std::string error = call(cmd)["error"].get<std::string>();
    EXPECT_NE(error.find("is not available on this platform"), std::string::npos) << error;
  }
}

// A window the page names by its label answers for itself; a label no window has answers
// that there is none, never the calling window's answer.
TEST_F(ServicesWindow, AWindowNamedByItsLabelAnswersForItself) {
  platform::WindowSpec settings;
  settings.label = "other";
  settings.title = "The other one";
  settings.width = 300;
  settings.height = 200;
  auto other = t_.runtime().open_window(settings);
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(other->window())); }));
  const struct {
    const char* label;
    Json answer;
  } cases[] = {
      {"main", {{"ok", "Zentrova Plivet"}}},
      {"other", {{"ok", "The other one"}}},
      {"nosuch", {{"error", "window not found"}}},
  };
  for (const auto& c : cases) {
    auto r = t_.run(
        std::string("const w = new window.__PLIVET__.window.Window('") + c.label +
        "');"
        "try { return { ok: await w.title() }; } catch (e) { return { error: String(e) }; }");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, c.answer) << c.label;
  }
  auto size = t_.run(
      "return await new window.__PLIVET__.window.Window('other').innerSize().then("
      "  (s) => [s.width, s.height]);");
  ASSERT_TRUE(size.ok) << size.error;
  EXPECT_EQ(size.value, Json::array({300, 200}));
  gtk_window_close(other->window());
}

// Only builds for developers (-DPLIVET_INSPECTOR=ON) open the inspector from the page; the
// toggle itself is the one such a build's service calls.
TEST_F(ServicesWindow, TogglesTheInspectorOnlyInBuildsThatOfferItAndFollowsTheDarkPreference) {
  WebKitWebView* view = t_.page().view();
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
  // A toggle answers whether the inspector is now open. Two of them leave it closed again, so the
  // steps after this branch start from a closed inspector in either build.
  if (PLIVET_INSPECTOR) {
    EXPECT_EQ(call("plugin:webview|internal_toggle_devtools")["ok"], true);
    EXPECT_EQ(call("plugin:webview|internal_toggle_devtools")["ok"], false);
  } else {
    EXPECT_EQ(call("plugin:webview|internal_toggle_devtools")["error"],
              "the inspector is not part of this build");
    // A refusal must also leave no trace: extras stay off and no inspector view exists.
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
    EXPECT_EQ(webkit_web_inspector_get_web_view(inspector), nullptr);
  }
  // Called directly, not through the page, so it is exercised even in builds that refuse the
  // command.
  EXPECT_TRUE(services::toggle_inspector(view));
  EXPECT_TRUE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
  // The inspector's view comes and goes through the main loop, so both opening and closing are
  // waited for.
  EXPECT_TRUE(spin_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
  EXPECT_FALSE(services::toggle_inspector(view));
  EXPECT_TRUE(spin_until([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }));

  listen_all();
  EXPECT_EQ(call("plugin:window|theme")["ok"], "light");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // The service is expected to answer with the new theme at once, while the event needs time to
  // reach the page.
  EXPECT_EQ(call("plugin:window|theme")["ok"], "dark");
  heard("theme-changed", [](const Json& p) { return p == "dark"; });
}

TEST_F(ServicesWindow, ResizeMoveFocusBlurAndAnotherWindowsLifeReachThePage) {
  listen_all();
  GtkWindow* main = t_.page().window();
  gtk_window_resize(main, 1000, 700);
  heard("resize", [](const Json& p) { return p == Json::parse(R"({"width":1000,"height":700})"); });
  gtk_window_move(main, 40, 50);
  heard("move", [](const Json& p) { return p == Json::parse(R"({"x":40,"y":50})"); });

  gtk_window_present(main);
  heard("focus", [](const Json& p) { return p.is_null(); });
  platform::WindowSpec settings;
  settings.label = "other";
  settings.width = 300;
  settings.height = 200;
  auto other = t_.runtime().open_window(settings);
  heard("window-created", [](const Json& p) { return p == Json{{"label", "other"}}; });
  heard("webview-created", [](const Json& p) { return p == Json{{"label", "other"}}; });
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(other->window())); }));
  gtk_window_present(other->window());
  heard("blur", [](const Json& p) { return p.is_null(); });

  gtk_window_close(other->window());
  heard("close-requested", [](const Json& p) { return p == "other"; });
  heard("destroyed", [](const Json& p) { return p == "other"; });
  EXPECT_EQ(call("plugin:window|get_all_windows")["ok"], Json::array({"main"}));
}

}  // namespace
