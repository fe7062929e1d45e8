/*
 * Starts the built program as a separate process on a page from a local HTTP server and checks
 * that the page finds the bridge but has every command it tries refused. The test cannot run
 * script in that process, so the page reports through requests: its findings as JSON in the query
 * of /report, then its address in the query of /after-back. The server must therefore have all
 * three pages before the program starts.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using platform::Json;
using testing_support::HttpServer;
using testing_support::spin_until;
using testing_support::TempDir;

// The hosted page: reports what it finds, then goes back in history and reports again if it
// is still there.
constexpr const char* kHostedPage = R"(<!doctype html><title>hosted</title><script>
(async () => {
  const api = window.__PLIVET__;
  const report = {
    hasBridge: typeof api === 'object' && api !== null,
    namespaces: ['core', 'event', 'dialog', 'opener'].map((n) => typeof api?.[n]),
    historyLength: history.length,
    refused: {},
  };
  for (const cmd of ['get_server_url', 'read_text_file', 'plugin:dialog|open',
                     'plugin:opener|open_url', 'plugin:event|listen']) {
    try {
      await api.core.invoke(cmd, {path: '/etc/hostname', url: 'https://example.com/'});
      report.refused[cmd] = 'resolved';
    } catch (e) {
      report.refused[cmd] = String(e);
    }
  }
  await fetch('/report?' + encodeURIComponent(JSON.stringify(report)));
  history.back();
  setTimeout(() => fetch('/after-back?' + encodeURIComponent(location.href)), 1000);
})();
</script>)";

class RunningProgram {
 public:
  RunningProgram(const std::string& server_url, const std::string& home) {
    // This is a copy of the environment, so the test's own stays unchanged. g_environ_setenv may
    // move the list, which is why each result replaces `env`.
    char** env = g_get_environ();
    env = g_environ_setenv(env, "ZENTROVA_SERVER_URL", server_url.c_str(), TRUE);
    env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
    // The XDG variables override the defaults derived from HOME, so they are set as well;
    // otherwise the program could use the real user's folders.
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
    env = g_environ_setenv(env, "GSETTINGS_BACKEND", "memory", TRUE);
    env = g_environ_setenv(env, "WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    env = g_environ_setenv(env, "GTK_USE_PORTAL", "0", TRUE);
    env = g_environ_setenv(env, "NO_AT_BRIDGE", "1", TRUE);
    char* argv[] = {const_cast<char*>(PLIVET_BINARY), nullptr};
    platform::ErrorSlot error;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for the destructor's waitpid. There is no PATH
    // search, so PLIVET_BINARY has to be a path.
    started_ = g_spawn_async(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
                             error.out());
    g_strfreev(env);
    if (!started_) ADD_FAILURE() << "cannot start " << PLIVET_BINARY << ": " << error.message();
  }
  ~RunningProgram() {
    // Without a child pid_ may be 0, and kill with 0 would signal the test's own process group.
    if (!started_) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits for the real end of the program, so the home folder and the server, declared before it
    // in the test, outlive it.
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
  }
  bool started() const { return started_; }

 private:
  GPid pid_ = 0;
  bool started_ = false;
};

TEST(BridgeProgram, HostedPageFindsTheBridgeAndIsRefusedEverything) {
  HttpServer server;
  TempDir home;
  server.page("/plivet.php", kHostedPage);
  server.page("/report", "ok");
  server.page("/after-back", "ok");
  RunningProgram program(server.origin() + "/plivet.php", home.path());
  ASSERT_TRUE(program.started());

  ASSERT_TRUE(spin_until([&] { return server.hits("/report") > 0; }, std::chrono::seconds(30)))
      << "the hosted page did not report (page loads: " << server.hits("/plivet.php") << ")";
  auto queries = server.queries("/report");
  // A second report would mean that the page had been loaded and run twice.
  ASSERT_EQ(queries.size(), 1u);
  platform::GCharPtr decoded(g_uri_unescape_string(queries[0].c_str(), nullptr));
  ASSERT_TRUE(decoded) << queries[0];
  // With exceptions off, bad JSON gives a discarded value, which the is_object check below
  // catches.
  Json report = Json::parse(decoded.get(), nullptr, false);
  ASSERT_TRUE(report.is_object()) << decoded.get();

  EXPECT_EQ(report["hasBridge"], true);
  EXPECT_EQ(report["namespaces"], Json::parse(R"(["object","object","object","object"])"));
  // Counted first because the loop would pass on an empty object. A command that went through
  // would appear as "resolved" and fail the comparison.
  ASSERT_EQ(report["refused"].size(), 5u) << report.dump();
  for (const auto& [cmd, text] : report["refused"].items()) {
    EXPECT_EQ(text, "Command " + cmd + " not allowed by ACL");
  }
  // The start page replaced itself: there is no entry to go back to.
  EXPECT_EQ(report["historyLength"], 1);
  ASSERT_TRUE(spin_until([&] { return server.hits("/after-back") > 0; }, std::chrono::seconds(10)));
  platform::GCharPtr after(
      g_uri_unescape_string(server.queries("/after-back")[0].c_str(), nullptr));
  EXPECT_EQ(std::string(after.get()), server.origin() + "/plivet.php");
  // Going back neither left the page nor loaded it again.
  EXPECT_EQ(server.hits("/plivet.php"), 1);
}

}  // namespace
