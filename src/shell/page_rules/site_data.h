#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_relay.h"

namespace shell {

// What the web context keeps for the trusted loopback origins, judged once at start (after the
// web context is made) by the record of the origins vouched for (vouched_origins.h): an origin
// the record vouches for keeps its service workers and caches; any other `guarded` origin's
// host loses its service workers, cache storage and HTTP cache entries (its local storage
// stays: pages keep their drafts there), and is vouched for once they are gone. The record
// keeps only the `guarded` origins: one this start does not guard is cleared by the next start
// that does. From then on, a service worker script the relay passes on from the user's own
// server is noted in the record.
void judge_stored_site_data(const std::vector<platform::HttpRelay::GuardedOrigin>& guarded);

// Whether the record vouches for `origin` and a service worker script of it came from the
// user's own server: a document of it a worker answered may be the origin's.
bool worker_vouched_for(const platform::HttpRelay::GuardedOrigin& origin);

// Whether site data is being removed now; the loads of the guarded origins wait for it.
bool site_data_pending();
// Runs `load` once no site data is being removed (at once when none is).
void after_site_data_removal(std::function<void()> load);

// Removes all the site data the web context keeps, of every site, but the cookies (service
// workers, caches, the HTTP cache, local storage, IndexedDB), then the record: an origin this
// start guards is vouched for again, as nothing of it is left. Runs `done` on the main thread
// with nothing, or why it could not.
void clear_site_data(std::function<void(std::optional<std::string> failure)> done);

}  // namespace shell
