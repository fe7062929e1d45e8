#pragma once

#include <glib.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A plain-http proxy of the process's own on the loopback host, run on a thread of its own,
// for WebKit to send its http loads through (see web_context.h). Any local user may listen on
// a loopback port once it is free, so the answers of a guarded origin (a server of this user
// on the loopback host) are told apart by the connection that carries them: once connected,
// the relay asks the kernel who owns the socket that accepted it, and passes the request on
// only when that is the guard's owner. Those answers are marked not to be stored (no cache
// keeps them for a later load), and a navigation's (a document's own answer, as the engine's
// Sec-Fetch-Mode tells, which no script can set) carries a receipt, a header with a token of
// its own, which the relay redeems once. A service worker script a guarded origin's owner answered
// is told to the main thread. Other requests are passed on as they are, their hop-by-hop headers
// aside. Only this user's connections are served.
class HttpRelay {
 public:
  static constexpr const char* kReceiptHeader = "X-Relay-Receipt";

  enum class Outcome {
    Owner,        // a guarded origin's answer, from a socket of the guard's owner
    Foreign,      // a guarded origin's port, answered by another user's socket: not passed on
    Unreachable,  // no connection could be made (any request)
  };
  struct Receipt {
    Outcome outcome = Outcome::Unreachable;
    std::string url;              // the address asked for
    std::uint64_t takeovers = 0;  // takeovers() when the answer was judged
    GQuark error_domain = 0;      // Unreachable: why the connection failed
    int error_code = 0;
    std::string error;
  };

  struct GuardedOrigin {
    std::string host;  // as written in the addresses asked for, in lower case
    int port = 0;
    bool operator==(const GuardedOrigin&) const = default;
  };

  // The process's relay, listening on 127.0.0.1 from its first use.
  static HttpRelay& instance();

  // "http://127.0.0.1:<port>"; empty when it could not listen.
  const std::string& address() const { return address_; }

  // Guards `origins` (replacing those guarded before) for user `owner`.
  void guard(std::vector<GuardedOrigin> origins, uid_t owner);

  // Calls `heard` on the main thread with the guarded origin whose owner's socket answered a
  // request for a service worker's script (2xx), each time; replaces the one given before.
  void on_worker_script(std::function<void(const GuardedOrigin&)> heard);

  // Looks for another user's socket where the next connection to the guarded `origin` would
  // land, now and from then on as where an answer of its owner came from (see takeovers()):
  // for a document of it shown from what was stored of it, while nothing may have come from
  // its port yet. False when there is one now (a takeover).
  bool watch_port_of(const GuardedOrigin& origin);

  // The receipt of an answer, once: a token already redeemed, or never issued, answers nothing.
  std::optional<Receipt> redeem(std::string_view token);

  // How often the relay has found another user's socket on a guarded origin's port: on a
  // connection, or listening there (looked at a few times a second while something it passed
  // on may still be shown). Answers judged before a takeover came from a port that has since
  // changed hands.
  std::uint64_t takeovers() const { return takeovers_.load(); }

  HttpRelay(const HttpRelay&) = delete;
  HttpRelay& operator=(const HttpRelay&) = delete;

 private:
  HttpRelay();
  struct Impl;
  friend struct Impl;
  Impl* impl_;  // lives as long as the process, as its thread does
  std::string address_;
  std::atomic<std::uint64_t> takeovers_{0};
};

}  // namespace platform
