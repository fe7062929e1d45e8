#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "support/child_tests.h"
#include "support/http_server.h"
#include "support/input.h"
#include "support/offline_copy.h"
#include "support/raw_server.h"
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

std::string response_of(const std::string& type, const std::string& cache_control,
                        const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nCache-Control: " + cache_control +
         "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// Serves a page on 127.0.0.1:`port` from a child that has dropped to the unprivileged user,
// until the object goes, and a service worker's script at /sw.js when one is given. With
// `hand_back`, the child takes one connection, stops listening (the port is free again) and
// answers that connection only once let go (answer()). The responses are built before the
// fork: the child only makes system calls.
class ForeignServer {
 public:
  ForeignServer(int port, const std::string& html, const std::string& cache_control = "no-store",
                bool hand_back = false, const std::string& worker = "") {
    response_ = response_of("text/html", cache_control, html);
    worker_response_ = response_of("text/javascript", cache_control, worker);
    const gid_t gid = testing_support::unprivileged_gid();
    const uid_t uid = testing_support::unprivileged_uid();
    if (pipe(told_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) serve(port, gid, uid, hand_back);
    close(told_[1]);
    close(go_[0]);
  }
  ~ForeignServer() {
    close(told_[0]);
    close(go_[1]);
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Waits, the main loop running, until the child says it listens ('l') or, handing back,
  // that it has taken a connection and freed the port ('h').
  bool says(char what) {
    return spin_until([&] {
      pollfd ready{told_[0], POLLIN, 0};
      char said = 0;
      return poll(&ready, 1, 0) == 1 && read(told_[0], &said, 1) == 1 && said == what;
    });
  }
  void answer() { (void)!write(go_[1], "a", 1); }

 private:
  [[noreturn]] void serve(int port, gid_t gid, uid_t uid, bool hand_back) {
    close(told_[0]);
    close(go_[1]);
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    int listener = testing_support::listen_on_loopback(port);
    if (listener < 0) _exit(4);
    (void)!write(told_[1], "l", 1);
    for (;;) {
      int client = accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      char buffer[4096];
      if (hand_back) {
        close(listener);
        (void)!write(told_[1], "h", 1);
        char go = 0;
        (void)!read(go_[0], &go, 1);
      }
      const ssize_t got = read(client, buffer, sizeof buffer - 1);
      buffer[got > 0 ? got : 0] = 0;
      const std::string& response =
          std::strncmp(buffer, "GET /sw.js ", 11) == 0 ? worker_response_ : response_;
      (void)!send(client, response.data(), response.size(), MSG_NOSIGNAL);
      close(client);
      if (hand_back) pause();
    }
  }

  std::string response_;
  std::string worker_response_;
  int told_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A loopback port nothing listens on now.
int free_port() {
  HttpServer probe;
  return probe.port();
}

std::string loopback_origin(int port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

bool shows_foreign_server_page(TestApp& t, const std::string& url) {
  const std::string text = page_text(t.page().view());
  return t.page().showing_own_page() && text.find("belongs to another user") != std::string::npos &&
         text.find(url) != std::string::npos;
}

// The trusted loopback server stops and a program of another user takes its port: its page
// gets nothing, on the first load or any retry, and the window says why.
TEST(TrustedLoopback, AServerOfAnotherUserOnTheTrustedPortIsRefused) {
  const int port = free_port();
  const std::string origin = loopback_origin(port);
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
  ASSERT_TRUE(theirs.says('l'));
  for (const char* attempt : {"load", "retry"}) {
    SCOPED_TRACE(attempt);
    t.page().load(url);
    EXPECT_TRUE(spin_until([&] { return shows_own_page(t) || testing_support::exists(target); }));
    EXPECT_TRUE(shows_foreign_server_page(t, url))
        << t.page().document_uri() << ": " << page_text(t.page().view());
    EXPECT_FALSE(testing_support::exists(target));
  }
}

// Another user's program takes the request while the trusted port is free, gives the port back
// and answers once the user's own server listens there again: what counts is the socket that
// took the request, not the one listening when the answer comes.
TEST(TrustedLoopback, TheAnswerIsJudgedByTheConnectionThatCarriesIt) {
  const int port = free_port();
  const std::string url = loopback_origin(port) + "/hosted";
  TempDir dir;
  const std::string target = dir / "written";
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", url);
  TestApp t{TestApp::Options{.trusted_origins = {loopback_origin(port)},
                             .retry_delays_seconds = std::vector<int>{600}}};
  ForeignServer theirs(port, writing_page(target), "no-store", /*hand_back=*/true);
  ASSERT_TRUE(theirs.says('l'));
  t.page().load(url);
  ASSERT_TRUE(theirs.says('h'));
  HttpServer ours(port);
  ours.page("/hosted", writing_page(dir / "ours"));
  theirs.answer();
  EXPECT_TRUE(spin_until([&] { return shows_own_page(t) || testing_support::exists(target); }));
  EXPECT_TRUE(shows_foreign_server_page(t, url))
      << t.page().document_uri() << ": " << page_text(t.page().view());
  EXPECT_FALSE(testing_support::exists(target));
}

// The user's page is open and its server stops; another user's program takes the port. The
// page, never reloaded, loses its grants (whatever it loads from there now is the other's),
// stays, and a bar tells the user why.
TEST(TrustedLoopback, APageWhosePortChangedHandsLosesItsGrants) {
  const int port = free_port();
  const std::string url = loopback_origin(port) + "/hosted";
  TempDir dir;
  testing_support::write_file(dir / "doc.md", "mine");
  TestApp t{TestApp::Options{.trusted_origins = {loopback_origin(port)}}};
  const std::string read_call =
      "try { return await window.__PLIVET__.core.invoke("
      "'read_text_file', {path: " +
      Json(dir / "doc.md").dump() + "}); } catch (e) { return e; }";
  {
    HttpServer ours(port);
    ours.page("/hosted", "<!doctype html><title>ours</title>");
    ASSERT_TRUE(t.load(url));
    auto r = t.run(read_call);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.value, "mine");
  }
  ForeignServer theirs(port, "<!doctype html><title>theirs</title>");
  ASSERT_TRUE(theirs.says('l'));
  EXPECT_TRUE(spin_until([&] {
    auto r = t.run(read_call);
    return r.ok && r.value == "Command read_text_file not allowed by ACL";
  }));
  EXPECT_EQ(t.page().document_uri(), url);
  EXPECT_TRUE(spin_until([&] {
    for (const std::string& text : testing_support::bar_texts(t.page().view()))
      if (text.find("another user") != std::string::npos) return true;
    return false;
  }));
}

// Steps of the next test, each run in a process of its own (a start of the program) with the
// HTTP cache kept in PLIVET_TEST_DATA, the trusted port in PLIVET_TEST_PORT and the files the
// pages write in PLIVET_TEST_DIR; with PLIVET_TEST_TRUSTED=0, a start whose rules trust nothing.
class CachedLoopbackPage : public testing::Test {
 protected:
  CachedLoopbackPage()
      : port_(std::atoi(std::getenv("PLIVET_TEST_PORT") ? std::getenv("PLIVET_TEST_PORT") : "0")),
        url_(loopback_origin(port_) + "/hosted"),
        dir_(std::getenv("PLIVET_TEST_DIR") ? std::getenv("PLIVET_TEST_DIR") : "") {
    env_.set("ZENTROVA_SERVER_URL", url_);
    const char* trusted = std::getenv("PLIVET_TEST_TRUSTED");
    t_.emplace(TestApp::Options{
        .trusted_origins = trusted && std::string(trusted) == "0"
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{loopback_origin(port_)},
        .retry_delays_seconds = std::vector<int>{600},
        .website_data = platform::WebsiteDataFolders{data_ + "/data", data_ + "/cache"}});
  }
  // The user's own server's page has run with its grants, another user's never did.
  void expect_only_our_page_ran(const HttpServer& ours, const std::string& marker) {
    EXPECT_TRUE(spin_until([&] {
      return testing_support::exists(dir_ + "/" + marker) ||
             testing_support::exists(dir_ + "/theirs");
    }));
    EXPECT_TRUE(testing_support::exists(dir_ + "/" + marker));
    EXPECT_FALSE(testing_support::exists(dir_ + "/theirs"));
    EXPECT_GE(ours.hits("/hosted"), 1);
  }

  int port_;
  std::string url_;
  std::string dir_;
  std::string data_ = std::getenv("PLIVET_TEST_DATA") ? std::getenv("PLIVET_TEST_DATA") : "";
  ScopedEnv env_;
  std::optional<TestApp> t_;
};

// The program starts while the trusted port is free: another user's program answers there, to
// be kept for a day; then the user's server starts and Retry is pressed.
TEST_F(CachedLoopbackPage, DISABLED_AnsweredByAnotherUserThenRetried) {
  TestApp& t = *t_;
  {
    ForeignServer theirs(port_, writing_page(dir_ + "/theirs"), "max-age=86400");
    ASSERT_TRUE(theirs.says('l'));
    t.page().load(url_);
    EXPECT_TRUE(
        spin_until([&] { return shows_own_page(t) || testing_support::exists(dir_ + "/theirs"); }));
    ASSERT_TRUE(shows_foreign_server_page(t, url_)) << page_text(t.page().view());
  }
  HttpServer ours(port_);
  ours.page("/hosted", writing_page(dir_ + "/retried"));
  // Kept for a day, it too would stand in for the server at the next start, without grants.
  ours.header("/hosted", "Cache-Control", "max-age=86400");
  auto retry = t.run("document.getElementById('retry').click(); return 1;");
  ASSERT_TRUE(retry.ok) << retry.error;
  expect_only_our_page_ran(ours, "retried");
  // Going there again asks the server again: its page too is kept nowhere.
  std::filesystem::remove(dir_ + "/retried");
  auto again = t.run("location.href = " + Json(url_).dump() + "; return 1;");
  ASSERT_TRUE(again.ok) << again.error;
  expect_only_our_page_ran(ours, "retried");
  EXPECT_EQ(ours.hits("/hosted"), 2);
}

// The next start, with only the user's own server on the port.
TEST_F(CachedLoopbackPage, DISABLED_NextStart) {
  HttpServer ours(port_);
  ours.page("/hosted", writing_page(dir_ + "/started"));
  t_->page().load(url_);
  expect_only_our_page_ran(ours, "started");
}

// A step of run_starts: a start of the program (a test of the suite, its environment entries
// added), or something done between two starts.
struct Start {
  const char* test = nullptr;
  std::vector<std::string> env = {};
  std::function<void(const std::string& data)> between = {};
};

// Runs the steps `starts` of `suite` one after another, each a start of the program of its own,
// sharing one trusted port, website data (PLIVET_TEST_DATA) and folder for the pages' files.
void run_starts(const std::string& suite, const std::vector<Start>& starts) {
  TempDir data;
  TempDir dir;
  const std::vector<std::string> env = {"PLIVET_TEST_PORT=" + std::to_string(free_port()),
                                        "PLIVET_TEST_DATA=" + data.path(),
                                        "PLIVET_TEST_DIR=" + dir.path()};
  for (const Start& start : starts) {
    if (start.between) {
      start.between(data.path());
      continue;
    }
    SCOPED_TRACE(start.test);
    std::vector<std::string> with = env;
    with.insert(with.end(), start.env.begin(), start.env.end());
    testing_support::ChildTests child =
        testing_support::run_child_tests(suite + ".DISABLED_" + start.test, {"PLIVET_TEST_"}, with);
    EXPECT_TRUE(child.passed) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  }
}

// A page another user's program served while the trusted port was free is never kept for a
// later load: neither Retry nor the next start runs it with the grants.
TEST(TrustedLoopback, AnotherUsersPageIsNeverKeptForALaterLoad) {
  run_starts("CachedLoopbackPage", {{"AnsweredByAnotherUserThenRetried"}, {"NextStart"}});
}

// Steps of the next test: starts sharing website data as CachedLoopbackPage's do. The page of the
// trusted origin registers a service worker that keeps the page and answers from what it keeps,
// and tells in its title whether it could write with the grants.
class OfflineCopy : public CachedLoopbackPage {
 protected:
  std::string hosted_page() const {
    return "<!doctype html><title>loading</title><script>"
           "navigator.serviceWorker.register('/sw.js');"
           "window.__PLIVET__.core.invoke('write_text_file', {path: " +
           Json(dir_ + "/written").dump() +
           ", content: 'x'}).then(() => document.title = 'wrote',"
           "                      () => document.title = 'refused');</script>";
  }
  static constexpr const char* kWorker = testing_support::kOfflineCopyWorker;
  void serve_copy(HttpServer& server) {
    server.page("/hosted", hosted_page());
    server.resource("/sw.js", {.content_type = "text/javascript", .body = kWorker});
  }
  // Waits for the page's worker to have kept the page.
  void expect_copy_kept() {
    auto kept = t_->run(
        "await navigator.serviceWorker.ready;"
        "for (let i = 0; i < 200 && !(await caches.match('/hosted')); ++i)"
        "  await new Promise(r => setTimeout(r, 50));"
        "return (await caches.match('/hosted')) ? 'kept' : 'not kept';");
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_EQ(kept.value, "kept");
  }
  std::string title() {
    const char* title = webkit_web_view_get_title(t_->page().view());
    return title ? title : "";
  }
  // The page answered with the server stopped: the worker's copy, and whether it had the grants.
  void expect_offline_copy(bool granted) {
    t_->page().load(url_);
    EXPECT_TRUE(spin_until([&] { return title() == "wrote" || title() == "refused"; }))
        << t_->page().document_uri() << ": " << page_text(t_->page().view());
    EXPECT_EQ(title(), granted ? "wrote" : "refused");
    EXPECT_EQ(testing_support::exists(dir_ + "/written"), granted);
  }
};

TEST_F(OfflineCopy, DISABLED_Registered) {
  HttpServer ours(port_);
  serve_copy(ours);
  ASSERT_TRUE(t_->load(url_));
  expect_copy_kept();
  EXPECT_TRUE(spin_until([&] { return title() == "wrote"; })) << title();
  EXPECT_GE(ours.hits("/sw.js"), 1);
  std::filesystem::remove(dir_ + "/written");
}

// The same, while the origin is not trusted, from another user's server.
TEST_F(OfflineCopy, DISABLED_PlantedByAnotherUser) {
  ForeignServer theirs(port_, hosted_page(), "max-age=86400", false, kWorker);
  ASSERT_TRUE(theirs.says('l'));
  ASSERT_TRUE(t_->load(url_));
  expect_copy_kept();
  // Kept for a day, the page is in the HTTP cache too once the web engine has written it.
  EXPECT_TRUE(spin_until([&] {
    std::error_code none;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(data_ + "/cache/WebKitCache", none))
      if (entry.is_regular_file() && entry.path().string().find("/Records/") != std::string::npos)
        return true;
    return false;
  }));
}

// A start whose rules do not trust the origin: the record vouches for it no longer.
TEST_F(OfflineCopy, DISABLED_NotGuarded) {
  const std::string record = testing_support::read_file(data_ + "/data/vouched-origins.json");
  EXPECT_EQ(record.find(std::to_string(port_)), std::string::npos) << record;
}

TEST_F(OfflineCopy, DISABLED_OfflineWithGrants) {
  expect_offline_copy(true);
}

TEST_F(OfflineCopy, DISABLED_OfflineWithoutGrants) {
  expect_offline_copy(false);
}

// Another user's program listens on the port once the copy is shown, or already as it is.
TEST_F(OfflineCopy, DISABLED_OfflineThenTakenOver) {
  expect_offline_copy(true);
  ForeignServer theirs(port_, "<!doctype html><title>theirs</title>");
  ASSERT_TRUE(theirs.says('l'));
  EXPECT_TRUE(spin_until([&] {
    auto r = t_->run("try { await window.__PLIVET__.core.invoke('write_text_file', {path: " +
                     Json(dir_ + "/again").dump() +
                     ", content: 'x'}); return 'wrote'; } catch (e) { return e; }");
    return r.ok && r.value == "Command write_text_file not allowed by ACL";
  }));
  EXPECT_TRUE(spin_until([&] {
    for (const std::string& text : testing_support::bar_texts(t_->page().view()))
      if (text.find("another user") != std::string::npos) return true;
    return false;
  }));
}

TEST_F(OfflineCopy, DISABLED_OfflineWhileTakenOver) {
  ForeignServer theirs(port_, "<!doctype html><title>theirs</title>");
  ASSERT_TRUE(theirs.says('l'));
  expect_offline_copy(false);
}

// The worker and what it kept are gone before the first load: the user's server answers.
TEST_F(OfflineCopy, DISABLED_CopyGone) {
  HttpServer ours(port_);
  ours.page("/hosted", "<!doctype html><title>served</title>");
  ASSERT_TRUE(t_->load(url_));
  EXPECT_TRUE(spin_until([&] { return title() == "served"; })) << title();
  EXPECT_EQ(ours.hits("/hosted"), 1);
  auto left = t_->run(
      "return [(await navigator.serviceWorker.getRegistrations()).length,"
      "        (await caches.keys()).length];");
  ASSERT_TRUE(left.ok) << left.error;
  EXPECT_EQ(left.value, Json::parse("[0, 0]"));
}

void edit_record(const std::string& data, const std::string& text) {
  testing_support::write_file(data + "/data/vouched-origins.json", text);
}

// A page a service worker answers from its copy, the server stopped, gets the grants only where
// the worker and its copy came through the relay from the user's own server at every start
// since the origin's data was last cleared, as the program's record says.
TEST(TrustedLoopback, AWorkersCopyHasTheGrantsOnlyWhereTheRecordVouchesForIt) {
  const Start untrusted_start = {"NotGuarded", {"PLIVET_TEST_TRUSTED=0"}};
  const std::function<void(const std::string&)> no_worker_noted = [](const std::string& data) {
    std::string record = testing_support::read_file(data + "/data/vouched-origins.json");
    const std::size_t noted = record.find("true");
    ASSERT_NE(noted, std::string::npos) << record;
    edit_record(data, record.replace(noted, 4, "false"));
  };
  struct Case {
    const char* name;
    std::vector<Start> starts;
  };
  const Case cases[] = {
      {"the user's own worker, on record", {{"Registered"}, {"OfflineWithGrants"}}},
      {"then another user's server on the port", {{"Registered"}, {"OfflineThenTakenOver"}}},
      {"another user's server on the port as it is shown",
       {{"Registered"}, {"OfflineWhileTakenOver"}}},
      {"the record missing",
       {{"Registered"},
        {.between =
             [](const std::string& data) {
               std::filesystem::remove(data + "/data/vouched-origins.json");
             }},
        {"CopyGone"}}},
      {"the record not well-formed",
       {{"Registered"},
        {.between = [](const std::string& data) { edit_record(data, "{\"origins\": [{"); }},
        {"CopyGone"}}},
      {"dropped by a start that does not guard the origin",
       {{"Registered"}, untrusted_start, {"CopyGone"}}},
      {"planted by another user's server while the origin was not guarded",
       {{"PlantedByAnotherUser", {"PLIVET_TEST_TRUSTED=0"}}, {"CopyGone"}}},
      {"no worker script of the user's server on record",
       {{"Registered"}, {.between = no_worker_noted}, {"OfflineWithoutGrants"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_starts("OfflineCopy", c.starts);
  }
}

}  // namespace
