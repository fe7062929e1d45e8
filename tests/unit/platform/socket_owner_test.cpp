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

// A socket listening on `address` (IPv4 or IPv6 text) at a port the system picks.
class Listener {
 public:
  explicit Listener(const char* address) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (std::string(address).find(':') == std::string::npos) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
      v4->sin_family = AF_INET;
      inet_pton(AF_INET, address, &v4->sin_addr);
      size = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
      v6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, address, &v6->sin6_addr);
      size = sizeof *v6;
    }
    fd_ = socket(storage.ss_family, SOCK_STREAM, 0);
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

TEST(SocketOwner, LoopbackListenersAreListedWithTheirOwners) {
  const uid_t me = getuid();
  for (const char* address : {"127.0.0.1", "127.0.0.2", "0.0.0.0", "::1", "::"}) {
    SCOPED_TRACE(address);
    Listener listener(address);
    ASSERT_GT(listener.port(), 0);
    EXPECT_EQ(platform::loopback_listener_owners(listener.port()), Owners(std::vector<uid_t>{me}));
  }
  // A port nothing listens on, or only an address no connection to the loopback host reaches.
  int free_port = Listener("127.0.0.1").port();
  EXPECT_EQ(platform::loopback_listener_owners(free_port), Owners(std::vector<uid_t>{}));
}

TEST(SocketOwner, AListenerOfAnotherUserIsTheirs) {
  std::string answer = testing_support::run_unprivileged([] {
    Listener listener("127.0.0.1");
    auto owners = platform::loopback_listener_owners(listener.port());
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
