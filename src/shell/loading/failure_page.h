#pragma once

#include <glib.h>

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
  TimedOut,
  Tls,
  NotOpenable,    // not an https address, nor http on the loopback host: never loaded
  ForeignServer,  // a trusted loopback port that another user's program listens on
  Other,
};

// What a failed load's error says; `network_available` is the network monitor's view.
LoadFailure classify_load_error(const GError* error, bool network_available);

// Loads stopped on purpose (cancelled, turned into a download, refused by a navigation rule):
// these are not failures the user needs to see.
bool is_deliberate_stop(const GError* error);

// Whether the program may load `uri` again by itself (only web addresses).
bool is_retryable_address(std::string_view uri);

struct FailurePage {
  std::string address;
  LoadFailure failure = LoadFailure::Other;
  std::string detail;                     // the error's own words
  std::optional<ServerUrlSource> source;  // set when the address is the configured server's
  int retry_in_seconds = 0;               // 0: no automatic retry
};

std::string failure_page_html(const FailurePage& page);

// The page shown when the web process has ended too often to keep reloading.
std::string crash_page_html(const std::string& address);

// Text made safe to place in HTML content and quoted attribute values.
std::string escape_html(std::string_view text);

}  // namespace shell
