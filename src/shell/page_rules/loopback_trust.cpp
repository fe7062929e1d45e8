#include "shell/page_rules/loopback_trust.h"

#include <glib/gi18n.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "bridge/access/origin.h"
#include "platform/callback.h"
#include "platform/gobject_ptr.h"
#include "platform/web_context.h"
#include "shell/loading/relay_answers.h"
#include "shell/notice_bar.h"
#include "shell/page_rules/site_data.h"

namespace shell {

namespace {

using platform::HttpRelay;

bool is_guarded(const std::vector<HttpRelay::GuardedOrigin>& guarded, std::string_view uri) {
  auto origin = bridge::url_origin(uri);
  if (!origin || origin->scheme != "http") return false;
  for (const HttpRelay::GuardedOrigin& g : guarded)
    if (g.host == origin->host && g.port == origin->port) return true;
  return false;
}

std::string without_fragment(const std::string& uri) {
  return uri.substr(0, uri.find('#'));
}

constexpr guint kTakeoverWatchMs = 250;

// Tells the user, once, when the document `host` shows now loses its grants to a takeover of
// its port (reading the relay's count, a number in memory, a few times a second).
platform::SourceGuard tell_when_taken_over(const platform::WebViewHost& host,
                                           std::uint64_t takeovers) {
  // The window's own host, whose bars the trust may add to as the window's other rules do.
  std::weak_ptr<platform::WebViewHost> shown =
      std::const_pointer_cast<platform::WebViewHost>(host.shared_from_this());
  return platform::add_timeout(kTakeoverWatchMs, [shown, document = host.document(), takeovers] {
    auto host = shown.lock();
    if (!host || host->document() != document) return false;
    if (HttpRelay::instance().takeovers() == takeovers) return true;
    show_notice_bar(*host,
                    _("A program of another user now listens at the address of this page's "
                      "server, so the page can no longer use your files. Reload it once your own "
                      "server runs there again."));
    return false;
  });
}

}  // namespace

std::vector<HttpRelay::GuardedOrigin> loopback_http_origins(const bridge::AccessRules& rules) {
  std::vector<HttpRelay::GuardedOrigin> origins;
  for (const auto& [name, grants] : rules.tables.allowed)
    for (const bridge::Grant& grant : grants) {
      if (grant.origin != bridge::OriginKind::Remote) continue;
      auto origin = bridge::url_origin(grant.url_pattern);
      if (!origin || origin->scheme != "http" || !bridge::loopback_port(grant.url_pattern))
        continue;
      HttpRelay::GuardedOrigin guarded{origin->host, origin->port};
      bool known = false;
      for (const auto& o : origins)
        known = known || (o.host == guarded.host && o.port == guarded.port);
      if (!known) origins.push_back(std::move(guarded));
    }
  return origins;
}

void route_loopback_origins(const bridge::AccessRules* rules) {
  static bool routed = false;
  static bool judged = false;
  std::vector<HttpRelay::GuardedOrigin> origins;
  if (rules) origins = loopback_http_origins(*rules);
  if (!origins.empty() && HttpRelay::instance().address().empty()) {
    // The pages of these origins then never get their grants: no receipt comes with them.
    g_warning("the trusted loopback origins are not guarded: the relay could not start");
    origins.clear();
  }
  if (!std::exchange(judged, true)) judge_stored_site_data(origins);
  if (origins.empty()) {
    if (!std::exchange(routed, false)) return;
    HttpRelay::instance().guard({}, getuid());
    platform::send_http_through("");
    return;
  }
  HttpRelay& relay = HttpRelay::instance();
  relay.guard(std::move(origins), getuid());
  platform::send_http_through(relay.address());
  routed = true;
}

void hold_guarded_loads(const std::shared_ptr<platform::WebViewHost>& host,
                        const bridge::AccessRules* rules) {
  if (!rules || loopback_http_origins(*rules).empty()) return;
  std::weak_ptr<platform::WebViewHost> weak = host;
  platform::connect_signal<gboolean(WebKitWebView*, WebKitPolicyDecision*,
                                    WebKitPolicyDecisionType)>(
      host->view(), "decide-policy",
      [weak, guarded = loopback_http_origins(*rules)](WebKitWebView*,
                                                      WebKitPolicyDecision* decision,
                                                      WebKitPolicyDecisionType type) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !site_data_pending())
          return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* target =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!target || !is_guarded(guarded, target)) return FALSE;
        webkit_policy_decision_ignore(decision);
        after_site_data_removal([weak, uri = std::string(target)] {
          if (auto held = weak.lock()) held->load(uri);
        });
        return TRUE;
      });
}

LoopbackTrust::LoopbackTrust(const bridge::AccessRules& rules)
    : guarded_(loopback_http_origins(rules)) {}

void LoopbackTrust::committed(const platform::WebViewHost& host) {
  Document& document = documents_[&host];
  document = Document{host.document(), is_guarded(guarded_, host.document_uri())};
  watches_.erase(&host);
  if (!document.guarded) return;
  WebKitWebResource* resource = webkit_web_view_get_main_resource(host.view());
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  const std::string token = receipt_token(response);
  std::deque<Shown>& shown = shown_[&host];
  std::optional<HttpRelay::Receipt> receipt;
  for (const Shown& earlier : shown)
    if (!token.empty() && earlier.token == token) receipt = earlier.receipt;
  if (!receipt && !token.empty()) receipt = HttpRelay::instance().redeem(token);
  if (!receipt) return trust_stored_copy(host, document);
  if (receipt->outcome != HttpRelay::Outcome::Owner) return;
  document.delivered = receipt->url == without_fragment(host.document_uri());
  document.takeovers = receipt->takeovers;
  if (!document.delivered) return;
  shown.push_back({token, *receipt});
  if (shown.size() > kShownPerView) shown.pop_front();
  watches_[&host] = tell_when_taken_over(host, document.takeovers);
}

void LoopbackTrust::trust_stored_copy(const platform::WebViewHost& host, Document& document) {
  auto origin = bridge::url_origin(host.document_uri());
  if (!origin || !worker_vouched_for({origin->host, origin->port}) ||
      !HttpRelay::instance().watch_port_of({origin->host, origin->port}))
    return;
  document.delivered = true;
  document.takeovers = HttpRelay::instance().takeovers();
  watches_[&host] = tell_when_taken_over(host, document.takeovers);
}

bool LoopbackTrust::trusted(const platform::WebViewHost& host) {
  auto it = documents_.find(&host);
  // A document that was not judged as it committed is nobody's.
  if (it == documents_.end() || it->second.document != host.document())
    return !is_guarded(guarded_, host.document_uri());
  const Document& document = it->second;
  return !document.guarded ||
         (document.delivered && document.takeovers == HttpRelay::instance().takeovers());
}

void LoopbackTrust::forget(const platform::WebViewHost& host) {
  documents_.erase(&host);
  shown_.erase(&host);
  watches_.erase(&host);
}

}  // namespace shell
