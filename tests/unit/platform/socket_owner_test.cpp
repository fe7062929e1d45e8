#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/unprivileged.h"

namespace {

// `address` (IPv4 or IPv6 text) at `port`; its size.
socklen_t socket_address(const char* address, int port, sockaddr_storage& storage) {
  storage = {};
  if (std::string(address).find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &v4->sin_addr);
    return sizeof *v4;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET6, address, &v6->sin6_addr);
  return sizeof *v6;
}

// A socket listening on `address` (IPv4 or IPv6 text) at a port the system picks; an IPv6 one
// taking IPv4 connections too unless `v6_only`.
class Listener {
 public:
  explicit Listener(const char* address, bool v6_only = false) {
    sockaddr_storage storage{};
    socklen_t size = socket_address(address, 0, storage);
    fd_ = socket(storage.ss_family, SOCK_STREAM, 0);
    int only = v6_only;
    if (storage.ss_family == AF_INET6)
      setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&storage), size) != 0 || listen(fd_, 1) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &size);
    port_ =
        ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // A connection to it, from an address of the same family.
  int connect_to() const {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &size);
    int fd = socket(storage.ss_family, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

using Owners = std::optional<std::vector<uid_t>>;

// Which listeners could take a connection to an address: that address's, its family's
// wildcard's, and for IPv4 a dual-stack IPv6 wildcard's; no other address of the loopback host.
TEST(SocketOwner, ListenersThatCouldTakeAConnectionAreListedWithTheirOwners) {
  const uid_t me = getuid();
  struct Case {
    const char* listening;
    bool v6_only;
    const char* connecting_to;
    bool takes;
  };
  const Case cases[] = {
      {"127.0.0.1", false, "127.0.0.1", true},
      {"0.0.0.0", false, "127.0.0.1", true},
      {"::", false, "127.0.0.1", true},
      {"::ffff:127.0.0.1", false, "127.0.0.1", true},
      {"127.0.0.2", false, "127.0.0.1", false},
      {"::1", false, "127.0.0.1", false},
      {"::", true, "127.0.0.1", false},
      {"::1", false, "::1", true},
      {"::", true, "::1", true},
      {"127.0.0.1", false, "::1", false},
      {"0.0.0.0", false, "::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listening) + (c.v6_only ? " (IPv6 only)" : "") + " for " +
                 c.connecting_to);
    Listener listener(c.listening, c.v6_only);
    ASSERT_GT(listener.port(), 0);
    sockaddr_storage to{};
    socket_address(c.connecting_to, listener.port(), to);
    EXPECT_EQ(platform::listener_owners(to),
              Owners(c.takes ? std::vector<uid_t>{me} : std::vector<uid_t>{}));
  }
  // A port nothing listens on.
  sockaddr_storage free_port{};
  socket_address("127.0.0.1", Listener("127.0.0.1").port(), free_port);
  EXPECT_EQ(platform::listener_owners(free_port), Owners(std::vector<uid_t>{}));
}

TEST(SocketOwner, AListenerOfAnotherUserIsTheirs) {
  std::string answer = testing_support::run_unprivileged([] {
    Listener listener("127.0.0.1");
    sockaddr_storage to{};
    socket_address("127.0.0.1", listener.port(), to);
    auto owners = platform::listener_owners(to);
    return owners && owners->size() == 1 ? std::to_string(owners->front()) : "?";
  });
  EXPECT_EQ(answer, std::to_string(testing_support::unprivileged_uid()));
}

// The socket at the other end of one connection, whoever runs the process that connects: a
// connection to this user's listener from the unprivileged user's process reaches this user's
// socket, one to that user's own listener reaches theirs, accepted yet or not.
TEST(SocketOwner, AConnectionsPeerIsTheSocketThatTookIt) {
  const uid_t me = getuid();
  const uid_t other = testing_support::unprivileged_uid();
  Listener ours_v4("127.0.0.1");
  Listener ours_v6("::1");
  std::string answer = testing_support::run_unprivileged([&] {
    Listener theirs("127.0.0.1");
    std::string out;
    for (const Listener* listener : {&ours_v4, &ours_v6, &theirs}) {
      int fd = listener->connect_to();
      auto owner = platform::connection_peer_owner(fd);
      out += (owner ? std::to_string(*owner) : "none") + " ";
      close(fd);
    }
    // Not connected: there is no other end to ask about.
    int lone = socket(AF_INET, SOCK_STREAM, 0);
    out += platform::connection_peer_owner(lone) ? "some" : "none";
    close(lone);
    return out;
  });
  EXPECT_EQ(answer,
            std::to_string(me) + " " + std::to_string(me) + " " + std::to_string(other) + " none");
}

}  // namespace
