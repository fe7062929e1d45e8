#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The shell's own URI scheme; the start page is served at host "localhost" on it.
inline constexpr std::string_view kAppScheme = "plivet";

enum class OriginKind { Local, Remote };

struct Origin {
  OriginKind kind = OriginKind::Remote;
  std::string url;  // the page URL, for a remote origin
};

// Classes the page at `page_url` from what the shell observes: its own scheme at localhost, or
// one of the custom schemes registered with the web view, is local; anything else, an
// unparsable address included, is remote.
Origin classify_origin(std::string_view page_url, std::string_view app_scheme,
                       const std::vector<std::string>& registered_local_schemes);

// The origin (scheme, host, port) of an absolute URL, with the default port of http and
// https filled in and the scheme and host in lower case.
struct UrlOrigin {
  std::string scheme;
  std::string host;
  int port = -1;
  bool operator==(const UrlOrigin&) const = default;
};

std::optional<UrlOrigin> url_origin(std::string_view url);

// Whether pages of `origin` may ever be handed the user's files: https, or plain http on a
// loopback host (a page over plain http from elsewhere can be replaced on the way).
bool is_https_or_loopback_http(const UrlOrigin& origin);

// The port of a page served over http or https from a loopback host, or nothing: such a port
// is anyone's to take on this computer.
std::optional<int> loopback_port(std::string_view page_url);

// Checks one entry of the trusted origin list: a bare "scheme://host[:port]" with scheme
// https, or http on a loopback host. Answers the origin or why the entry is rejected.
struct TrustedOriginCheck {
  std::optional<UrlOrigin> origin;
  std::string problem;
};
TrustedOriginCheck check_trusted_origin(std::string_view entry);

}  // namespace bridge
