#include "bridge/origin_trust.h"

#include <unistd.h>

#include "bridge/access/origin.h"
#include "platform/socket_owner.h"

namespace bridge {

void LoopbackOwnerTrust::committed(const platform::WebViewHost& host) {
  ports_[&host] = {host.document(), loopback_port(host.document_uri())};
}

bool LoopbackOwnerTrust::trusted(const platform::WebViewHost& host) {
  auto it = ports_.find(&host);
  if (it == ports_.end() || it->second.document != host.document()) committed(host);
  const std::optional<int>& port = ports_[&host].port;
  return !port || platform::loopback_listeners_owned_by(*port, getuid());
}

void LoopbackOwnerTrust::forget(const platform::WebViewHost& host) {
  ports_.erase(&host);
}

}  // namespace bridge
