/*
 * Sorts page addresses into local and remote, and reduces URLs to a scheme, host and port that can
 * be compared. Addresses are read through WebKit in web_origin; url_origin then normalises the
 * result, so that equal origins have equal fields. The loopback and trusted-entry checks build on
 * that normal form. A page address that cannot be read is classed as remote and has no origin to
 * compare.
 */
#include "bridge/access/origin.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/gobject_ptr.h"

namespace bridge {

namespace {

using platform::GUriPtr;

GUriPtr parse(std::string_view url) {
  std::string text(url);
  return GUriPtr(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
}

struct SecurityOriginDeleter {
  void operator()(WebKitSecurityOrigin* origin) const { webkit_security_origin_unref(origin); }
};

// The origin as the web view itself reads the address. GLib's stricter reader refuses
// addresses WebKit loads without complaint (a malformed percent escape in the query, say),
// and a page's origin must be the one its web view gives it.
struct WebOrigin {
  std::string scheme, host;
  int port = -1;  // -1: none given
};

std::optional<WebOrigin> web_origin(std::string_view url) {
  std::string text(url);
  std::unique_ptr<WebKitSecurityOrigin, SecurityOriginDeleter> origin(
      webkit_security_origin_new_for_uri(text.c_str()));
  if (!origin || !webkit_security_origin_get_protocol(origin.get())) return std::nullopt;
  WebOrigin out;
  out.scheme = webkit_security_origin_get_protocol(origin.get());
  const char* host = webkit_security_origin_get_host(origin.get());
  out.host = host ? host : "";
  // An IPv6 host comes in brackets; GLib, and so the trusted origin list, names it without.
  if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  guint16 port = webkit_security_origin_get_port(origin.get());
  // WebKit reports 0 for a scheme's default port as well as for none, so both become -1 here and
  // url_origin fills in the number.
  out.port = port == 0 ? -1 : port;
  return out;
}

// Changes ASCII letters only, whatever the locale; null gives an empty string.
std::string lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return -1;
}

bool is_loopback(const std::string& host) {
  if (host == "localhost") return true;
  platform::GObjectPtr<GInetAddress> address =
      platform::GObjectPtr<GInetAddress>::adopt(g_inet_address_new_from_string(host.c_str()));
  return address && g_inet_address_get_is_loopback(address.get());
}

}  // namespace

Origin classify_origin(std::string_view page_url, std::string_view app_scheme,
                       const std::vector<std::string>& registered_local_schemes) {
  std::optional<WebOrigin> origin = web_origin(page_url);
  if (origin) {
    if (origin->scheme == app_scheme && origin->host == "localhost") return {OriginKind::Local, {}};
    if (std::find(registered_local_schemes.begin(), registered_local_schemes.end(),
                  origin->scheme) != registered_local_schemes.end())
      return {OriginKind::Local, {}};
  }
  return {OriginKind::Remote, std::string(page_url)};
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
  std::optional<WebOrigin> web = web_origin(url);
  if (!web || web->host.empty()) return std::nullopt;
  UrlOrigin origin{lower(web->scheme.c_str()), lower(web->host.c_str()), web->port};
  if (origin.port == -1) origin.port = default_port(origin.scheme);
  return origin;
}

bool is_https_or_loopback_http(const UrlOrigin& origin) {
  return origin.scheme == "https" || (origin.scheme == "http" && is_loopback(origin.host));
}

std::optional<int> loopback_port(std::string_view page_url) {
  std::optional<UrlOrigin> origin = url_origin(page_url);
  if (!origin || (origin->scheme != "http" && origin->scheme != "https") ||
      !is_loopback(origin->host))
    return std::nullopt;
  // Filled in by now: http or https without a port has become 80 or 443.
  return origin->port;
}

TrustedOriginCheck check_trusted_origin(std::string_view entry) {
  GUriPtr uri = parse(entry);
  // GLib reads the entry here because WebKit's origin drops user info, path, query and fragment,
  // so such extras would go unseen. Even a closing slash counts as a path and is rejected.
  if (!uri || !g_uri_get_host(uri.get()) || !*g_uri_get_host(uri.get()) ||
      g_uri_get_userinfo(uri.get()) || *g_uri_get_path(uri.get()) || g_uri_get_query(uri.get()) ||
      g_uri_get_fragment(uri.get()))
    return {std::nullopt, "not a bare origin scheme://host[:port]"};
  std::optional<UrlOrigin> origin = url_origin(entry);
  if (origin->scheme != "https" && origin->scheme != "http")
    return {std::nullopt, "scheme must be https or http"};
  if (!is_https_or_loopback_http(*origin))
    return {std::nullopt, "http is admitted only on a loopback host"};
  return {origin, {}};
}

}  // namespace bridge
