#pragma once

#include <memory>
#include <vector>

#include "platform/web_view.h"

namespace shell {

// Reloads after the web process ended within kCrashWindowSeconds before our own page is shown.
inline constexpr int kCrashReloads = 3;
inline constexpr int kCrashWindowSeconds = 60;
// Seconds the web process may stay unresponsive (after WebKit has noticed) before we ask.
inline constexpr int kUnresponsiveSeconds = 2;

// Keeps the window's page alive: our failure page with retries when a load of the top document
// fails (at once when the network comes back), reloads when the web process ends, and a
// notice offering to wait or reload when it stops responding.
// `retry_delays_seconds` are the waits between automatic retries; the last one repeats.
void attach_load_recovery(const std::shared_ptr<platform::WebViewHost>& host,
                          std::vector<int> retry_delays_seconds);

// Whether the window's current document is the one the program loaded by itself after the
// web process ended unexpectedly (a page that kept unsaved work can offer it back).
bool document_follows_crash(platform::WebViewHost& host);

}  // namespace shell
