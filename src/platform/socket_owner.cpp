/*
 * Decides who owns the listeners on a TCP port by reading the kernel's socket tables as text.
 * loopback_listeners_owned_by runs count over the IPv4 and IPv6 tables with one shared tally;
 * count filters the rows by state, port and address, then credits each one left to the user or to
 * others. A single foreign listener makes the answer false, and so does finding none.
 */
#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gobject_ptr.h"

namespace platform {

namespace {

constexpr const char* kListening = "0A";

struct Listeners {
  bool read = false;
  int ours = 0;
  int others = 0;
};

// The kernel writes each 32-bit word of the address as the host sees it in memory.
bool parse_address(const std::string& hex, in6_addr& out, bool& is_v6) {
  // Eight digits are one IPv4 word; 32 are the four words of an IPv6 address.
  if (hex.size() != 8 && hex.size() != 32) return false;
  is_v6 = hex.size() == 32;
  uint32_t words[4] = {};
  for (size_t i = 0; i < hex.size() / 8; ++i) {
    char* end = nullptr;
    std::string word = hex.substr(i * 8, 8);
    words[i] = static_cast<uint32_t>(std::strtoul(word.c_str(), &end, 16));
    if (*end) return false;
  }
  static_assert(sizeof words == sizeof out);
  std::memcpy(&out, words, is_v6 ? 16 : 4);
  return true;
}

bool reachable_from_loopback(const in6_addr& address, bool is_v6) {
  const auto* bytes = reinterpret_cast<const guint8*>(&address);
  if (is_v6 && IN6_IS_ADDR_V4MAPPED(&address)) {
    bytes += 12;
    is_v6 = false;
  }
  auto inet = GObjectPtr<GInetAddress>::adopt(
      g_inet_address_new_from_bytes(bytes, is_v6 ? G_SOCKET_FAMILY_IPV6 : G_SOCKET_FAMILY_IPV4));
  return g_inet_address_get_is_loopback(inet.get()) || g_inet_address_get_is_any(inet.get());
}

void count(const char* table, int port, uid_t uid, Listeners& listeners) {
  std::ifstream in(table);
  if (!in) return;
  listeners.read = true;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long owner = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner))
      continue;
    if (state != kListening) continue;
    size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    // The port is in hexadecimal too: 1F90 is 8080.
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
    in6_addr address{};
    bool is_v6 = false;
    if (!parse_address(local.substr(0, colon), address, is_v6)) continue;
    if (!reachable_from_loopback(address, is_v6)) continue;
    (owner == static_cast<long>(uid) ? listeners.ours : listeners.others)++;
  }
}

}  // namespace

bool loopback_listeners_owned_by(int port, uid_t uid) {
  Listeners listeners;
  count("/proc/net/tcp", port, uid, listeners);
  count("/proc/net/tcp6", port, uid, listeners);
  return listeners.read && listeners.ours > 0 && listeners.others == 0;
}

}  // namespace platform
