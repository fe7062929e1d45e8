#include "platform/http_relay.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/gobject_ptr.h"
#include "support/raw_server.h"
#include "support/scoped_env.h"
#include "support/unprivileged.h"

namespace {

using platform::GUriPtr;
using platform::HttpRelay;
using testing_support::listen_on_loopback;
using testing_support::port_of;
using testing_support::RawServer;

constexpr const char* kAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: max-age=86400\r\n"
    "ETag: \"v1\"\r\nLast-Modified: Mon, 04 Jan 2027 00:00:00 GMT\r\n"
    "X-Relay-Receipt: made-up\r\nContent-Length: 4\r\nConnection: keep-alive\r\n\r\npage";

// One request through the relay, as WebKit sends a navigation (or, with `mode`, another
// request), with the header line `extra` if any; the whole answer.
std::string through_relay(const std::string& url, const std::string& mode = "navigate",
                          const std::string& extra = "") {
  GUri* uri = g_uri_parse(HttpRelay::instance().address().c_str(), G_URI_FLAGS_NONE, nullptr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(g_uri_get_port(uri)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  g_uri_unref(uri);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "";
  std::string request = "GET " + url + " HTTP/1.1\r\nHost: x\r\nSec-Fetch-Mode: " + mode +
                        "\r\nProxy-Connection: keep-alive\r\n" +
                        (extra.empty() ? "" : extra + "\r\n") + "\r\n";
  (void)!write(fd, request.data(), request.size());
  std::string answer;
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  return answer;
}

std::string header(const std::string& answer, const std::string& name) {
  auto at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return answer.substr(at, answer.find("\r\n", at) - at);
}

class Relay : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(HttpRelay::instance().address().empty()); }
  ~Relay() override { HttpRelay::instance().guard({}, getuid()); }
  static std::string url(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/p?q"; }
  std::string request() const {
    auto heads = ours_.heads();
    return heads.empty() ? "" : heads.back();
  }

  RawServer ours_{[](const std::string&) { return RawServer::Answer{kAnswer}; }};
};

TEST_F(Relay, AGuardedOriginsAnswerIsKeptNowhereAndComesWithAReceiptRedeemedOnce) {
  const int port = ours_.port();
  HttpRelay::instance().guard({{"127.0.0.1", port}}, getuid());
  const std::string answer = through_relay(url(port));
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(header(answer, "Cache-Control"), "no-store");
  for (const char* kept : {"ETag", "Last-Modified"}) EXPECT_EQ(header(answer, kept), "") << kept;
  EXPECT_EQ(header(answer, "Connection"), "close");
  EXPECT_EQ(answer.substr(answer.size() - 4), "page");
  // The server gets the request in origin form, asked to close.
  EXPECT_EQ(request().substr(0, 18), "GET /p?q HTTP/1.1\r");
  EXPECT_EQ(header(request(), "Connection"), "close");
  EXPECT_EQ(header(request(), "Proxy-Connection"), "");

  const std::string token = header(answer, HttpRelay::kReceiptHeader);
  ASSERT_NE(token, "made-up");
  auto receipt = HttpRelay::instance().redeem(token);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->outcome, HttpRelay::Outcome::Owner);
  EXPECT_EQ(receipt->url, url(port));
  EXPECT_EQ(receipt->takeovers, HttpRelay::instance().takeovers());
  EXPECT_FALSE(HttpRelay::instance().redeem(token)) << "a receipt is redeemed once";
  EXPECT_FALSE(HttpRelay::instance().redeem("made-up"));

  // What a script fetches is kept nowhere either, but no document's: it gets no receipt.
  const std::string fetched = through_relay(url(port), "cors");
  EXPECT_EQ(header(fetched, "Cache-Control"), "no-store");
  EXPECT_EQ(header(fetched, HttpRelay::kReceiptHeader), "");
  // Nor what a service worker asks for, which it could hand on under a page of its own.
  for (const char* worker : {"Service-Worker-Navigation-Preload: true", "Service-Worker: script",
                             "Sec-Fetch-Dest: serviceworker"})
    EXPECT_EQ(header(through_relay(url(port), "navigate", worker), HttpRelay::kReceiptHeader), "")
        << worker;
}

TEST_F(Relay, OtherOriginsAnswersPassAsTheyAre) {
  const int port = ours_.port();
  const std::string answer = through_relay(url(port));
  EXPECT_EQ(header(answer, "Cache-Control"), "max-age=86400");
  EXPECT_EQ(header(answer, "ETag"), "\"v1\"");
  // Only the relay gives receipts.
  EXPECT_EQ(header(answer, HttpRelay::kReceiptHeader), "");
  EXPECT_EQ(answer.substr(answer.size() - 4), "page");

  // Where the system's settings name an http proxy, the request goes there as it came.
  testing_support::ScopedEnv env;
  env.set("http_proxy", "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(through_relay("http://tables.example.test/p").substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(request().substr(0, 39), "GET http://tables.example.test/p HTTP/1");
}

// A server that reads a request's whole body before it answers gets the body as the client
// sends it, parts after the head included.
TEST_F(Relay, ARequestsBodyGoesOnWhileTheServerWaitsForIt) {
  int listener = listen_on_loopback();
  std::thread([listener] {
    int client = accept(listener, nullptr, nullptr);
    std::string got;
    char buffer[65536];
    ssize_t n;
    while (got.find("\r\n\r\n") == std::string::npos ||
           got.size() < got.find("\r\n\r\n") + 4 + 1000000) {
      if ((n = read(client, buffer, sizeof buffer)) <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " +
                         std::to_string(got.size() - got.find("\r\n\r\n") - 4) + "\r\n\r\n";
    (void)!send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(client);
    close(listener);
  }).detach();
  GUriPtr relay(g_uri_parse(HttpRelay::instance().address().c_str(), G_URI_FLAGS_NONE, nullptr));
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval patience{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(g_uri_get_port(relay.get())));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string head =
      "PUT " + url(port_of(listener)) + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
  ASSERT_TRUE(write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()));
  const std::string body(1000000, 'b');
  for (std::size_t sent = 0; sent < body.size();) {
    ssize_t n = write(fd, body.data() + sent, body.size() - sent);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  EXPECT_EQ(header(answer, "Content-Length"), "1000000") << answer;
}

// Another user listens on the guarded port: the request never reaches it, and the answer says
// why; nothing listening there fails as the connection did.
TEST_F(Relay, AGuardedPortOfAnotherUserOrOfNobodyIsAnsweredByTheRelay) {
  // A port free now, which that user's socket takes.
  int free = listen_on_loopback();
  const int their_port = port_of(free);
  close(free);
  const gid_t gid = testing_support::unprivileged_gid();
  const uid_t uid = testing_support::unprivileged_uid();
  int heard[2];
  ASSERT_EQ(pipe(heard), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    int listener = listen_on_loopback(their_port);
    if (listener < 0) _exit(4);
    (void)!write(heard[1], "l", 1);
    int client = accept(listener, nullptr, nullptr);
    char buffer[4096];
    if (read(client, buffer, sizeof buffer) > 0) (void)!write(heard[1], "r", 1);
    _exit(0);
  }
  close(heard[1]);
  char said = 0;
  ASSERT_EQ(read(heard[0], &said, 1), 1);

  int probe = listen_on_loopback();
  const int nobody_port = port_of(probe);
  close(probe);
  HttpRelay::instance().guard({{"127.0.0.1", their_port}, {"127.0.0.1", nobody_port}}, getuid());
  const std::uint64_t takeovers = HttpRelay::instance().takeovers();

  struct Case {
    int port;
    const char* status;
    HttpRelay::Outcome outcome;
  };
  const Case cases[] = {
      {their_port, "HTTP/1.1 403", HttpRelay::Outcome::Foreign},
      {nobody_port, "HTTP/1.1 502", HttpRelay::Outcome::Unreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string answer = through_relay(url(c.port));
    EXPECT_EQ(answer.substr(0, 12), c.status);
    EXPECT_EQ(header(answer, "Cache-Control"), "no-store");
    auto receipt = HttpRelay::instance().redeem(header(answer, HttpRelay::kReceiptHeader));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->outcome, c.outcome);
  }
  auto refused = HttpRelay::instance().redeem(
      header(through_relay(url(nobody_port)), HttpRelay::kReceiptHeader));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error_domain, G_IO_ERROR);
  EXPECT_EQ(refused->error_code, G_IO_ERROR_CONNECTION_REFUSED);
  EXPECT_GT(HttpRelay::instance().takeovers(), takeovers);

  // The other user's program got the connection but never the request.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(read(heard[0], &said, 1), 1) << "the request reached another user's server";
  close(heard[0]);
}

// A process of the unprivileged user listening on `address` (IPv4 or IPv6 text, an IPv6 one
// taking IPv4 connections too unless `v6_only`) at `port`, until the object goes.
class TheirListener {
 public:
  TheirListener(const char* address, bool v6_only, int port) {
    const bool v6 = std::string(address).find(':') != std::string::npos;
    sockaddr_in6 v6_address{};
    sockaddr_in v4_address{};
    v6_address.sin6_family = AF_INET6;
    v6_address.sin6_port = htons(static_cast<uint16_t>(port));
    v4_address.sin_family = AF_INET;
    v4_address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address, &v6_address.sin6_addr);
    inet_pton(AF_INET, address, &v4_address.sin_addr);
    const gid_t gid = testing_support::unprivileged_gid();
    const uid_t uid = testing_support::unprivileged_uid();
    int told[2];
    if (pipe(told) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
      int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
      int on = 1, only = v6_only;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      const bool bound = v6 ? bind(fd, reinterpret_cast<sockaddr*>(&v6_address), sizeof v6_address)
                            : bind(fd, reinterpret_cast<sockaddr*>(&v4_address), sizeof v4_address);
      if (bound != 0 || listen(fd, 4) != 0) _exit(4);
      (void)!write(told[1], "l", 1);
      pause();
      _exit(0);
    }
    close(told[1]);
    char said = 0;
    listening_ = read(told[0], &said, 1) == 1;
    close(told[0]);
  }
  ~TheirListener() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

// After the user's server has answered, another user listens at its port: only a socket that
// could take the relay's next connection to that server's address takes the port over; one
// on another address of the loopback host takes nothing, and the page keeps its grants.
TEST_F(Relay, OnlyAListenerThatCouldTakeTheNextConnectionIsATakeover) {
  struct Case {
    const char* address;
    bool v6_only;
    bool takeover;  // the user's server has stopped, so the address is free
  };
  const Case cases[] = {
      {"::1", false, false},      {"127.0.0.2", false, false}, {"::", true, false},
      {"127.0.0.1", false, true}, {"0.0.0.0", false, true},    {"::", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + (c.v6_only ? " (IPv6 only)" : ""));
    std::optional<RawServer> ours{[](const std::string&) { return RawServer::Answer{kAnswer}; }};
    const int port = ours->port();
    HttpRelay::instance().guard({{"127.0.0.1", port}}, getuid());
    ASSERT_NE(header(through_relay(url(port)), HttpRelay::kReceiptHeader), "");
    if (c.takeover) ours.reset();
    const std::uint64_t before = HttpRelay::instance().takeovers();
    TheirListener theirs(c.address, c.v6_only, port);
    ASSERT_TRUE(theirs.listening());
    if (c.takeover) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (HttpRelay::instance().takeovers() == before &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_GT(HttpRelay::instance().takeovers(), before);
    } else {
      // The relay looks at the listeners four times a second.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_EQ(HttpRelay::instance().takeovers(), before);
    }
    HttpRelay::instance().guard({}, getuid());
  }
}

// The relay acts for this user alone: another user's connection gets nothing.
TEST_F(Relay, ServesThisUserAlone) {
  const int port = ours_.port();
  HttpRelay::instance().guard({{"127.0.0.1", port}}, getuid());
  EXPECT_EQ(testing_support::run_unprivileged([&] { return through_relay(url(port)); }), "");
  EXPECT_TRUE(ours_.heads().empty());
}

}  // namespace
