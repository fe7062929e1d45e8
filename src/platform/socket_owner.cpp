#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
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

// Whether the IPv6 socket the kernel describes in `message` takes IPv6 connections only, when
// the kernel says (it does for listening sockets).
std::optional<bool> v6_only(const nlmsghdr& message) {
  const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(&message));
  int left = static_cast<int>(message.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *entry));
  for (auto* attribute = reinterpret_cast<const rtattr*>(entry + 1); RTA_OK(attribute, left);
       attribute = RTA_NEXT(attribute, left))
    if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= sizeof(std::uint8_t))
      return *static_cast<const std::uint8_t*>(RTA_DATA(attribute)) != 0;
  return std::nullopt;
}

// Sends `request` and hands each socket the kernel answers to `each`, with whether it takes
// IPv6 connections only where the kernel tells. False when the kernel could not be asked or
// answered an error (ENOENT: no such socket).
bool ask(DiagRequest request,
         const std::function<void(const inet_diag_msg&, std::optional<bool> v6_only)>& each) {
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
      each(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message)), v6_only(*message));
      if (!dump) return true;
    }
  }
}

// An address as the kernel's socket diagnostics write it, an IPv4 one as an IPv6 address
// mapped from it, as a dual-stack socket sees it.
in6_addr as_v6(int family, const __be32 (&address)[4]) {
  in6_addr out{};
  if (family == AF_INET) {
    out.s6_addr[10] = out.s6_addr[11] = 0xff;
    std::memcpy(&out.s6_addr[12], &address[0], 4);
  } else {
    std::memcpy(&out, address, sizeof out);
  }
  return out;
}

// Whether a socket of `family` listening on `bound` (v6_only told for an IPv6 one) takes a
// connection to `to` (mapped, when IPv4, as as_v6 does).
bool takes(int family, const in6_addr& bound, std::optional<bool> v6_only, const in6_addr& to) {
  const bool to_v4 = IN6_IS_ADDR_V4MAPPED(&to);
  if (family == AF_INET) {
    static const in6_addr kAnyV4 = [] {
      in6_addr any{};
      any.s6_addr[10] = any.s6_addr[11] = 0xff;
      return any;
    }();
    return to_v4 && (IN6_ARE_ADDR_EQUAL(&bound, &to) || IN6_ARE_ADDR_EQUAL(&bound, &kAnyV4));
  }
  if (IN6_ARE_ADDR_EQUAL(&bound, &to)) return true;
  if (!IN6_IS_ADDR_UNSPECIFIED(&bound)) return false;
  return !to_v4 || !v6_only.value_or(false);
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

std::optional<std::vector<uid_t>> listener_owners(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return std::nullopt;
  __be16 port = 0;
  __be32 raw[4] = {};
  copy_address(address, port, raw);
  const in6_addr to = as_v6(address.ss_family, raw);
  std::vector<uid_t> owners;
  for (int family : {AF_INET, AF_INET6}) {
    DiagRequest request{};
    request.header.nlmsg_flags = NLM_F_DUMP;
    request.body.sdiag_family = static_cast<__u8>(family);
    request.body.idiag_states = 1u << TCP_LISTEN;
    bool asked = ask(request, [&](const inet_diag_msg& entry, std::optional<bool> v6_only) {
      if (entry.id.idiag_sport == port &&
          takes(entry.idiag_family, as_v6(entry.idiag_family, entry.id.idiag_src), v6_only, to))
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
    ask(request, [&](const inet_diag_msg& entry, std::optional<bool>) {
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
