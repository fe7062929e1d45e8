#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/access/decision.h"
#include "bridge/origin_trust.h"
#include "platform/callback.h"
#include "platform/http_relay.h"
#include "platform/web_view.h"

namespace shell {

// The trusted origins of `rules` served over plain http on the loopback host: any user of this
// computer may listen on their port once it is free.
std::vector<platform::HttpRelay::GuardedOrigin> loopback_http_origins(
    const bridge::AccessRules& rules);

// When `rules` trust such an origin, the web context's plain-http loads go through the
// program's relay, which guards those origins for this user (see http_relay.h); otherwise as
// the system's settings say.
// The first time, it also judges what the website data keeps for them (judge_stored_site_data,
// site_data.h): what an earlier start may have kept for pages it should not have run is removed
// before their first load; hold_guarded_loads holds their loads until then.
void route_loopback_origins(const bridge::AccessRules* rules);

// Holds the navigations of `host` to a trusted loopback origin of `rules` while site data is
// being removed (at start, or as the user asked), and loads them once it has been.
void hold_guarded_loads(const std::shared_ptr<platform::WebViewHost>& host,
                        const bridge::AccessRules* rules);

// A document of a trusted loopback origin is that origin's only when the relay passed its
// answer on from a socket of the user's own: decided once as it commits, by the receipt the
// answer carries, and read from memory for each call after. A document without a receipt (a
// service worker's answer, a cache's copy) or with one already redeemed (a replay) is the
// origin's only where the record vouches for the origin's stored site data and a service worker
// script of it came from the user's own server (worker_vouched_for), and none stays so once the
// relay has found another user on its port. A document the view shows again from its
// back-forward cache (the page's history.back()) carries the receipt the view redeemed when it
// first showed it, which counts again for that view. Documents of other origins are not judged
// here. When a document shown with the grants loses them so, it stays, and a bar above it
// tells the user why its calls are refused.
class LoopbackTrust final : public bridge::OriginTrust {
 public:
  explicit LoopbackTrust(const bridge::AccessRules& rules);
  void committed(const platform::WebViewHost& host) override;
  bool trusted(const platform::WebViewHost& host) override;
  void forget(const platform::WebViewHost& host) override;

 private:
  struct Document {
    std::uint64_t document = ~std::uint64_t{0};
    bool guarded = false;
    bool delivered = false;  // by the relay, from the user's own server
    std::uint64_t takeovers = 0;
  };
  // The receipts of the user's server's documents a view was given, newest last: a few, as
  // many as its back-forward cache may hold.
  struct Shown {
    std::string token;
    platform::HttpRelay::Receipt receipt;
  };
  void trust_stored_copy(const platform::WebViewHost& host, Document& document);
  static constexpr std::size_t kShownPerView = 16;
  std::vector<platform::HttpRelay::GuardedOrigin> guarded_;
  std::map<const platform::WebViewHost*, Document> documents_;
  std::map<const platform::WebViewHost*, std::deque<Shown>> shown_;
  // Per view, while it shows a document with the grants: looks for the relay's takeovers.
  std::map<const platform::WebViewHost*, platform::SourceGuard> watches_;
};

}  // namespace shell
