#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Where the program keeps website data: cookies, local storage and other site data under
// `data`, the HTTP cache under `cache`.
struct WebsiteDataFolders {
  std::string data;
  std::string cache;
};

// Makes the one web context every web view of the program uses, with a website data manager
// of its own: persistent in `folders` (cookies in SQLite there), or kept in memory only when
// none are given. With `sandboxed`, web processes run in WebKit's sandbox (see sandbox.h for
// whether it can start). The first call decides; later calls answer the same context.
WebKitWebContext* make_web_context(const std::optional<WebsiteDataFolders>& folders,
                                   bool sandboxed = false);

// The program's web context; made in memory on first use when make_web_context was not called.
WebKitWebContext* web_context();

// The folders the web context keeps its website data in; none when it keeps it in memory (or
// is not made yet).
const std::optional<WebsiteDataFolders>& website_data_folders();

// Sends the web context's plain-http loads through the proxy at `proxy`
// ("http://127.0.0.1:<port>"); with an empty one, as the system's settings say.
void send_http_through(const std::string& proxy);

// Removes the website data of `types` that the web context keeps for the hosts `hosts` (the
// data of every port of such a host, as WebKit keeps it by host), then runs `done` on the main
// thread: true when it was removed, or there was none.
void remove_website_data(const std::vector<std::string>& hosts, WebKitWebsiteDataTypes types,
                         std::function<void(bool removed)> done);

// Removes all the website data of `types` the web context keeps, of every site, then runs
// `done` on the main thread with nothing, or why it could not.
void clear_website_data(WebKitWebsiteDataTypes types,
                        std::function<void(std::optional<std::string> failure)> done);

}  // namespace platform
