#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/fd.h"

namespace platform {

namespace {

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

UniqueFd diag_socket() {
  return UniqueFd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

// Sends `request` and hands each socket the kernel answers to `each`. False when the kernel
// could not be asked or answered an error (ENOENT: no such socket).
bool ask(DiagRequest request, const std::function<void(const inet_diag_msg&)>& each) {
  UniqueFd diag = diag_socket();
  if (!diag) return false;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags |= NLM_F_REQUEST;
  request.body.sdiag_protocol = IPPROTO_TCP;
  if (sendto(diag.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(sizeof request))
    return false;
  const bool dump = request.header.nlmsg_flags & NLM_F_DUMP;
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    ssize_t n = recv(diag.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    int left = static_cast<int>(n);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_DONE) return true;
      if (message->nlmsg_type == NLMSG_ERROR) return false;
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message)));
      if (!dump) return true;
    }
  }
}

bool reachable_from_loopback(const inet_diag_msg& entry) {
  if (entry.idiag_family == AF_INET) {
    const uint32_t address = ntohl(entry.id.idiag_src[0]);
    return address == INADDR_ANY || (address >> 24) == 127;
  }
  in6_addr address;
  static_assert(sizeof address == sizeof entry.id.idiag_src);
  std::memcpy(&address, entry.id.idiag_src, sizeof address);
  if (IN6_IS_ADDR_V4MAPPED(&address)) return address.s6_addr[12] == 127;
  return IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address);
}

void copy_address(const sockaddr_storage& from, __be16& port, __be32 (&address)[4]) {
  if (from.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(from);
    port = v4.sin_port;
    address[0] = v4.sin_addr.s_addr;
  } else {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from);
    port = v6.sin6_port;
    std::memcpy(address, &v6.sin6_addr, sizeof address);
  }
}

}  // namespace

std::optional<std::vector<uid_t>> loopback_listener_owners(int port) {
  std::vector<uid_t> owners;
  for (int family : {AF_INET, AF_INET6}) {
    DiagRequest request{};
    request.header.nlmsg_flags = NLM_F_DUMP;
    request.body.sdiag_family = static_cast<__u8>(family);
    request.body.idiag_states = 1u << TCP_LISTEN;
    bool asked = ask(request, [&](const inet_diag_msg& entry) {
      if (ntohs(entry.id.idiag_sport) == port && reachable_from_loopback(entry))
        owners.push_back(entry.idiag_uid);
    });
    if (!asked) return std::nullopt;
  }
  return owners;
}

std::optional<uid_t> connection_peer_owner(int fd, int wait_ms) {
  sockaddr_storage local{}, peer{};
  socklen_t local_size = sizeof local, peer_size = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      (local.ss_family != AF_INET && local.ss_family != AF_INET6))
    return std::nullopt;
  // The other end's socket: its own address is our peer's, its peer is us.
  DiagRequest request{};
  request.body.sdiag_family = static_cast<__u8>(local.ss_family);
  request.body.idiag_states = ~0u;
  copy_address(peer, request.body.id.idiag_sport, request.body.id.idiag_src);
  copy_address(local, request.body.id.idiag_dport, request.body.id.idiag_dst);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    std::optional<uid_t> owner;
    bool accepting = false;
    ask(request, [&](const inet_diag_msg& entry) {
      // Until the handshake has been taken in, the kernel lists only the request, with no
      // owner (uid 0, which would be root's).
      if (entry.idiag_state == TCP_SYN_RECV)
        accepting = true;
      else
        owner = entry.idiag_uid;
    });
    if (owner || !accepting || std::chrono::steady_clock::now() >= until) return owner;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace platform
