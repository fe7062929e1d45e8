#pragma once

#include <string>
#include <string_view>

#include "platform/web_view.h"
#include "shell/settings/server_url.h"

namespace shell {

// Whether the start page may hand the window over to `url`: an absolute https address, or
// http on the loopback host. Anything else (javascript:, file:, data:, a bare word) would run
// in the start page's place with its grants, or show a file of the computer.
bool is_openable_server_address(std::string_view url);

// Run for each request of the server address from `page_uri` in `host`. When the page is the
// start page and `address` may not be opened, the start page is retired at once (the answer
// never reaches it, so it never goes there) and the window shows why; at an address whose port
// the web engine refuses, the program loads it itself instead. The command still answers the
// address as found.
void stop_start_page_at_unopenable(platform::WebViewHost& host, const std::string& page_uri,
                                   const ServerUrl& address);

}  // namespace shell
