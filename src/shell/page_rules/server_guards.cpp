#include "shell/page_rules/server_guards.h"

#include "bridge/access/origin.h"
#include "shell/loading/failure_page.h"
#include "shell/settings/program_settings.h"

namespace shell {

namespace {

// Only scheme and host count, so any path of the app's origin qualifies; an address without an
// origin does not.
bool is_start_page(const std::string& page_uri) {
  auto origin = bridge::url_origin(page_uri);
  return origin && origin->scheme == kAppScheme && origin->host == "localhost";
}

}  // namespace

bool is_openable_server_address(std::string_view url) {
  auto origin = bridge::url_origin(url);
  return origin && bridge::is_https_or_loopback_http(*origin);
}

void stop_start_page_at_unopenable(platform::WebViewHost& host, const std::string& page_uri,
                                   const ServerUrl& address) {
  if (!is_start_page(page_uri)) return;
  if (is_openable_server_address(address.url)) {
    // The web engine drops a page's own move to a port it refuses without a word, which would
    // leave the empty start page standing: the program loads the address itself, and such a
    // load of its own ends in the failure page.
    if (classify_refused_address(address.url) != LoadFailure::PortNotAllowed) return;
    host.retire_document();
    host.load(address.url);
    return;
  }
  host.retire_document();
  FailurePage page{address.url, LoadFailure::NotOpenable, {}, address.source, 0};
  // Shown at a blank address: the failure page must not carry the one it refuses.
  host.load_own_page(failure_page_html(page), "about:blank");
}

}  // namespace shell
