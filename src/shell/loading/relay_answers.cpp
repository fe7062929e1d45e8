#include "shell/loading/relay_answers.h"

#include <libsoup/soup.h>

namespace shell {

using platform::HttpRelay;

std::string receipt_token(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* token =
      headers ? soup_message_headers_get_one(headers, HttpRelay::kReceiptHeader) : nullptr;
  return token ? token : "";
}

std::optional<HttpRelay::Receipt> redeem_receipt(WebKitURIResponse* response) {
  const std::string token = receipt_token(response);
  if (token.empty()) return std::nullopt;
  return HttpRelay::instance().redeem(token);
}

std::optional<RelayFailure> relay_failure(WebKitURIResponse* response) {
  auto receipt = redeem_receipt(response);
  if (!receipt) return std::nullopt;
  switch (receipt->outcome) {
    case HttpRelay::Outcome::Owner:
      return std::nullopt;
    case HttpRelay::Outcome::Foreign:
      return RelayFailure{LoadFailure::ForeignServer, {}};
    case HttpRelay::Outcome::Unreachable: {
      GError error{receipt->error_domain, receipt->error_code, receipt->error.data()};
      bool online = g_network_monitor_get_network_available(g_network_monitor_get_default());
      return RelayFailure{classify_load_error(&error, online), receipt->error};
    }
  }
  return std::nullopt;
}

}  // namespace shell
