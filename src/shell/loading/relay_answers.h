#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/http_relay.h"
#include "shell/loading/failure_page.h"

namespace shell {

// The token of the receipt the program's relay gave the answer `response` (see http_relay.h);
// empty when it carries none.
std::string receipt_token(WebKitURIResponse* response);

// That receipt, redeemed: nothing when it carries none, or one already redeemed.
std::optional<platform::HttpRelay::Receipt> redeem_receipt(WebKitURIResponse* response);

// Why the top document's answer `response` is the relay's own instead of the server's:
// another user's program holds the trusted port, or no connection could be made. Nothing for
// an answer a server gave.
struct RelayFailure {
  LoadFailure failure;
  std::string detail;
};
std::optional<RelayFailure> relay_failure(WebKitURIResponse* response);

}  // namespace shell
