#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/unprivileged.h"
#include "support/wait.h"

namespace {

using platform::Json;
using testing_support::HttpServer;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

// A page that writes `path` through the bridge as soon as it runs.
std::string writing_page(const std::string& path) {
  return "<!doctype html><title>writer</title><script>window.__PLIVET__.core.invoke("
         "'write_text_file', {path: " +
         Json(path).dump() + ", content: 'taken'}).catch(() => {});</script>";
}

std::string page_text(WebKitWebView* view) {
  auto r = TestApp::run_in(view, "return document.body.innerText;");
  return r.ok && r.value.is_string() ? r.value.get<std::string>() : "";
}

bool shows_own_page(TestApp& t) {
  return t.page().showing_own_page() && !webkit_web_view_is_loading(t.page().view());
}

// The start page hands the window over only to an https address or http on the loopback host;
// any other address never runs in its place with its grants.
TEST(ServerAddress, OnlyWebAddressesAreOpenedFromTheStartPage) {
  TempDir dir;
  const std::string target = dir / "written";
  const std::string script =
      "javascript:window.__PLIVET__.core.invoke('write_text_file', {path: " + Json(target).dump() +
      ", content: 'x'})";
  struct Case {
    const char* name;
    std::string address;
    bool in_config_file;
    const char* source;  // the words naming where the address came from
  };
  const Case cases[] = {
      {"javascript: from the environment", script, false, "ZENTROVA_SERVER_URL"},
      {"javascript: from the config file", script, true, "config.json"},
      {"a local file", "file:///etc/passwd", false, "ZENTROVA_SERVER_URL"},
      {"a data: page", "data:text/html,<script>alert(1)</script>", false, "ZENTROVA_SERVER_URL"},
      {"plain http elsewhere", "http://tables.example.test/plivet.php", true, "config.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    ScopedEnv env;
    env.set("HOME", home.path());
    if (c.in_config_file) {
      env.unset("ZENTROVA_SERVER_URL");
      std::filesystem::create_directories(home / ".config/zentrova-plivet");
      testing_support::write_file(home / ".config/zentrova-plivet/config.json",
                                  Json{{"server_url", c.address}}.dump());
    } else {
      env.set("ZENTROVA_SERVER_URL", c.address);
    }
    TestApp t;
    ASSERT_TRUE(t.load("plivet://localhost/index.html"));
    EXPECT_TRUE(spin_until([&] { return shows_own_page(t) || testing_support::exists(target); }));
    EXPECT_TRUE(t.page().showing_own_page()) << t.page().document_uri();
    const std::string text = page_text(t.page().view());
    EXPECT_NE(text.find(c.address), std::string::npos) << text;
    EXPECT_NE(text.find("only https addresses"), std::string::npos) << text;
    EXPECT_NE(text.find(c.source), std::string::npos) << text;
    EXPECT_FALSE(testing_support::exists(target));
  }
}

// Serves `response` on 127.0.0.1:`port` from a child that has dropped to the unprivileged
// user, until the object goes. The response is built before the fork: the child only makes
// system calls.
class ForeignServer {
 public:
  ForeignServer(int port, const std::string& html) {
    response_ =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(html.size()) + "\r\n\r\n" + html;
    const gid_t gid = testing_support::unprivileged_gid();
    const uid_t uid = testing_support::unprivileged_uid();
    pid_ = fork();
    if (pid_ == 0) serve(port, gid, uid);
  }
  ~ForeignServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  [[noreturn]] void serve(int port, gid_t gid, uid_t uid) {
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0)
      _exit(4);
    for (;;) {
      int client = accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      char buffer[4096];
      (void)!read(client, buffer, sizeof buffer);
      (void)!write(client, response_.data(), response_.size());
      close(client);
    }
  }

  std::string response_;
  pid_t pid_ = -1;
};

bool accepts_connections(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

// The trusted loopback server stops and a program of another user takes its port: its page
// gets nothing, on the first load or any retry, and the window says why.
TEST(TrustedLoopback, AServerOfAnotherUserOnTheTrustedPortIsRefused) {
  int port = 0;
  {
    HttpServer probe;
    port = probe.port();
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string url = origin + "/hosted";
  TempDir dir;
  const std::string target = dir / "written";
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", url);
  TestApp t{TestApp::Options{.trusted_origins = {origin}}};
  {
    HttpServer ours(port);
    ours.page("/hosted", writing_page(dir / "ours"));
    ours.header("/hosted", "Cache-Control", "no-store");
    ASSERT_TRUE(t.load(url));
    ASSERT_TRUE(spin_until([&] { return testing_support::exists(dir / "ours"); }))
        << "the user's own server was refused";
  }
  ForeignServer theirs(port, writing_page(target));
  ASSERT_TRUE(theirs.started());
  ASSERT_TRUE(spin_until([&] { return accepts_connections(port); }));
  for (const char* attempt : {"load", "retry"}) {
    SCOPED_TRACE(attempt);
    t.page().load(url);
    EXPECT_TRUE(spin_until([&] { return shows_own_page(t) || testing_support::exists(target); }));
    EXPECT_TRUE(t.page().showing_own_page()) << t.page().document_uri();
    const std::string text = page_text(t.page().view());
    EXPECT_NE(text.find("belongs to another user"), std::string::npos) << text;
    EXPECT_NE(text.find(url), std::string::npos) << text;
    EXPECT_FALSE(testing_support::exists(target));
  }
}

}  // namespace
