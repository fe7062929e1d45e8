#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace platform {

// The owners of the TCP sockets listening where a connection to `address` (an IPv4 or IPv6
// address with its port) could be taken: bound to that address, to any address of its family,
// or, for an IPv4 address, an IPv6 socket bound to any address that takes IPv4 connections too
// (counted when the kernel does not say whether it does). As the kernel's socket diagnostics
// list them; nothing when the kernel cannot be asked.
std::optional<std::vector<uid_t>> listener_owners(const sockaddr_storage& address);

// The user owning the socket at the other end of the connected TCP socket `fd`, when that end
// is on this computer: asked of the kernel for that one connection, so it is the socket that
// accepted this connection (a socket a server accepts belongs to its listener's owner),
// whoever listens on the port now. Nothing when the kernel does not know that end (it is on
// another computer) or has not finished accepting it within `wait_ms`.
std::optional<uid_t> connection_peer_owner(int fd, int wait_ms = 2000);

}  // namespace platform
