#pragma once

#include <sys/types.h>

namespace platform {

// Whether TCP `port` has a listening socket that a connection to the loopback host reaches
// (bound to a loopback address or to any address, IPv4 or IPv6) and every such socket belongs
// to user `uid`, as the kernel lists them in /proc/net/tcp and /proc/net/tcp6. False when
// neither list can be read.
bool loopback_listeners_owned_by(int port, uid_t uid);

}  // namespace platform
