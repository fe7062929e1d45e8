#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace platform {

// The owners of the sockets listening on TCP `port` that a connection to the loopback host
// reaches (bound to a loopback address or to any address, IPv4 or IPv6), as the kernel's socket
// diagnostics list them; nothing when the kernel cannot be asked.
std::optional<std::vector<uid_t>> loopback_listener_owners(int port);

// The user owning the socket at the other end of the connected TCP socket `fd`, when that end
// is on this computer: asked of the kernel for that one connection, so it is the socket that
// accepted this connection (a socket a server accepts belongs to its listener's owner),
// whoever listens on the port now. Nothing when the kernel does not know that end (it is on
// another computer) or has not finished accepting it within `wait_ms`.
std::optional<uid_t> connection_peer_owner(int fd, int wait_ms = 2000);

}  // namespace platform
