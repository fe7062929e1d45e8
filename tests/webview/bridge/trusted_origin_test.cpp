#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/ipc.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using platform::Json;
using testing_support::HttpServer;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

constexpr const char* kServerUrl = "https://tables.example.test/plivet.php";
constexpr const char* kAppPage = "<!doctype html><title>hosted</title><body></body>";

// `dump()` turns the name and arguments into JavaScript literals. The rejection is passed on
// without `String()`, so it equals `refusal()` only if the page receives a plain string.
Json invoke(TestApp& t, const std::string& cmd, const Json& args) {
  auto r = t.run("try { return {ok: await window.__PLIVET__.core.invoke(" + Json(cmd).dump() +
                 ", " + args.dump() + ")}; } catch (e) { return {err: e}; }");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

Json refusal(const std::string& cmd) {
  return Json{{"err", "Command " + cmd + " not allowed by ACL"}};
}

struct CallCase {
  const char* cmd;
  Json args;
  Json trusted_answer;  // the answer at the trusted origin; elsewhere every call is refused
};

class TrustedOrigin : public testing::Test {
 protected:
  TrustedOrigin() {
    env_.set("ZENTROVA_SERVER_URL", kServerUrl);
    // The text holds characters of two and four UTF-8 bytes, the latter a surrogate pair in
    // JavaScript, so the comparison also covers encoding.
    testing_support::write_file(dir_ / "doc.md", "| a | b |\n| ç | 😀 |\n");
    trusted_.page("/app.html", kAppPage);
    other_.page("/app.html", kAppPage);
  }

  // Trust does not open everything: the last two commands are refused at the trusted origin as
  // well.
  std::vector<CallCase> cases() const {
    return {
        {"get_server_url", Json::object(), {{"ok", kServerUrl}}},
        {"read_text_file", {{"path", dir_ / "doc.md"}}, {{"ok", "| a | b |\n| ç | 😀 |\n"}}},
        {"plugin:window|close", Json::object(), refusal("plugin:window|close")},
        {"plugin:opener|open_path", {{"path", dir_.path()}}, refusal("plugin:opener|open_path")},
    };
  }

  ScopedEnv env_;
  TempDir dir_;
  HttpServer trusted_;
  HttpServer other_;
  // Reads `trusted_.origin()` while being built, so it must stay declared after `trusted_`.
  TestApp t_{TestApp::Options{.trusted_origins = {trusted_.origin()}}};
};

TEST_F(TrustedOrigin, OnlyTheTrustedOriginIsAdmitted) {
  // A malformed escape in the address does not change the page's origin. (In the fragment: the
  // test server answers a request whose query holds one with 400, which is no page.)
  for (const char* page : {"/app.html#q=%zz", "/app.html"}) {
    ASSERT_TRUE(t_.load(trusted_.origin() + page));
    for (const CallCase& c : cases()) {
      SCOPED_TRACE(std::string("trusted: ") + page + " " + c.cmd);
      EXPECT_EQ(invoke(t_, c.cmd, c.args), c.trusted_answer);
    }
  }
  ASSERT_TRUE(t_.load(other_.origin() + "/app.html"));
  for (const CallCase& c : cases()) {
    SCOPED_TRACE(std::string("other port: ") + c.cmd);
    EXPECT_EQ(invoke(t_, c.cmd, c.args), refusal(c.cmd));
  }
}

TEST_F(TrustedOrigin, MessageBoxAnswers) {
  ASSERT_TRUE(t_.load(trusted_.origin() + "/app.html"));
  // The promise settles only once the box is answered, which happens further down. The script
  // therefore leaves the outcome on `window` and returns at once instead of awaiting it.
  auto started = t_.run(
      "window.__PLIVET__.core.invoke('plugin:dialog|message', {message: 'Bonjour'})"
      ".then((v) => { window.__v = v; }, (e) => { window.__e = String(e); }); return 1;");
  ASSERT_TRUE(started.ok) << started.error;

  GtkWidget* dialog = nullptr;
  spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
        dialog = GTK_WIDGET(item->data);
    }
    // The caller owns the list but not the windows in it, so `dialog` stays usable after this.
    g_list_free(windows);
    return dialog != nullptr;
  });
  ASSERT_NE(dialog, nullptr) << "no message box";
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  Json outcome;
  EXPECT_TRUE(spin_until([&] {
    // Two nulls mean that the call is still pending.
    auto r = t_.run("return [window.__v ?? null, window.__e ?? null];");
    outcome = r.value;
    return r.ok && outcome != Json::array({nullptr, nullptr});
  }));
  EXPECT_EQ(outcome, Json::array({"Ok", nullptr}));
}

TEST_F(TrustedOrigin, NavigatingAwayEndsTheTrust) {
  ASSERT_TRUE(t_.load(trusted_.origin() + "/app.html"));
  ASSERT_EQ(invoke(t_, "get_server_url", Json::object()), Json({{"ok", kServerUrl}}));
  const std::string away = other_.origin() + "/app.html";
  auto r = t_.run("location.href = " + Json(away).dump() + "; return 1;");
  ASSERT_TRUE(r.ok) << r.error;
  // The address is checked first because the old document may also report "complete".
  ASSERT_TRUE(spin_until([&] {
    if (t_.page().document_uri() != away) return false;
    auto state = t_.run("return document.readyState;");
    return state.ok && state.value == "complete";
  }));
  EXPECT_EQ(other_.hits("/app.html"), 1);
  // Both commands are answered at the trusted origin, so these refusals come from the navigation.
  EXPECT_EQ(invoke(t_, "get_server_url", Json::object()), refusal("get_server_url"));
  EXPECT_EQ(invoke(t_, "read_text_file", {{"path", dir_ / "doc.md"}}), refusal("read_text_file"));
}

// A trusted page the view shows again (the page's own history.back(), from the back-forward
// cache) has its grants again.
TEST_F(TrustedOrigin, APageComeBackToKeepsItsGrants) {
  trusted_.page("/next.html", kAppPage);
  ASSERT_TRUE(t_.load(trusted_.origin() + "/app.html"));
  for (const char* step : {"location.href = '/next.html'", "history.back()"}) {
    SCOPED_TRACE(step);
    const std::string before = t_.page().document_uri();
    auto r = t_.run(std::string(step) + "; return 1;");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(spin_until([&] {
      if (t_.page().document_uri() == before) return false;
      auto state = t_.run("return document.readyState;");
      return state.ok && state.value == "complete";
    }));
    EXPECT_EQ(invoke(t_, "get_server_url", Json::object()), Json({{"ok", kServerUrl}}));
  }
  EXPECT_EQ(t_.page().document_uri(), trusted_.origin() + "/app.html");
}

TEST_F(TrustedOrigin, FramesGetNoBridge) {
  trusted_.page("/frame.html",
                "<!doctype html><script>parent.postMessage({bridge: typeof window.__PLIVET__, "
                "internals: typeof window.__PLIVET_INTERNALS__}, '*');</script>");
  ASSERT_TRUE(t_.load(trusted_.origin() + "/app.html"));
  // The listener is in place before the frame is attached, so its message cannot be missed. The
  // frame shares the trusted origin, which shows that origin alone does not give it the bridge.
  auto r = t_.run(R"(
      const frame = await new Promise((resolve) => {
        window.addEventListener('message', (e) => resolve(e.data), {once: true});
        const f = document.createElement('iframe');
        f.src = '/frame.html';
        document.body.appendChild(f);
      });
      return {top: typeof window.__PLIVET__, frame};)");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json({{"top", "object"},
                           {"frame", {{"bridge", "undefined"}, {"internals", "undefined"}}}}));
  EXPECT_EQ(trusted_.hits("/frame.html"), 1);
}

}  // namespace
