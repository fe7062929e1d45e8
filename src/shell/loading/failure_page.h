#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/settings/server_url.h"

namespace shell {

// Why the top document of the window could not be loaded, as the user is told.
enum class LoadFailure {
  NoNetwork,
  NameNotFound,
  Refused,
  NoAnswer,  // the connection ended before the server's answer had begun
  TimedOut,
  Tls,
  PortNotAllowed,
  CannotShowAddress,
  CannotShowAnswer,
  ErrorAnswer,
  NotOpenable,    // not an https address, nor http on the loopback host: never loaded
  ForeignServer,  // a trusted loopback port that another user's program listens on
  Other,
};

// What a failed load's error says; `network_available` is the network monitor's view.
LoadFailure classify_load_error(const GError* error, bool network_available);

// Loads the program stopped itself (a download, a navigation rule such as the app-scheme
// guard, a new window sent elsewhere) or that a newer load replaced: nothing to show. Every
// other error of the top document is a failure the user is shown.
bool is_deliberate_stop(const GError* error);

// Why the web engine refused, without an error, to load the web address `uri`: a port of
// another kind of server, or else an address it does not show.
LoadFailure classify_refused_address(std::string_view uri);

// An answer over HTTP with a status other than 2xx (WebKit's own schemes have none).
bool is_error_answer(WebKitURIResponse* response);

// Whether the program may load `uri` again by itself (only web addresses).
bool is_retryable_address(std::string_view uri);

// Whether loading the web address `uri` needs a network: its host is not the loopback host.
bool needs_network(std::string_view uri);

struct FailurePage {
  std::string address;
  LoadFailure failure = LoadFailure::Other;
  std::string detail;                             // the error's own words
  std::optional<ServerUrlSource> source;          // set when the address is the configured server's
  int retry_in_seconds = 0;                       // 0: no automatic retry
  std::string answer;                             // ErrorAnswer: the status, "403 Forbidden"
  std::optional<UnusedConfigFile> unused_config;  // the configuration file passed over
};

std::string failure_page_html(const FailurePage& page);

// The page shown when the web process has ended too often to keep reloading.
std::string crash_page_html(const std::string& address);

// Text made safe to place in HTML content and quoted attribute values.
std::string escape_html(std::string_view text);

}  // namespace shell
