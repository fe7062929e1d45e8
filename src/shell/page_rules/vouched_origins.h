#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_relay.h"
#include "platform/result.h"

namespace shell {

// The trusted loopback origins whose stored site data (service workers, cache storage) the
// program vouches for: since that data was last cleared, every start of the program guarded the
// origin through its relay, so all of it came from the user's own server. Kept by the program
// in its data folder, which the web process never sees. Per origin it also notes whether the
// relay passed on a service worker's script from that server: only then may a document no
// receipt came with (one a worker answered) be the origin's.
class VouchedOrigins {
 public:
  struct Entry {
    platform::HttpRelay::GuardedOrigin origin;
    bool worker_from_owner = false;
    bool operator==(const Entry&) const = default;
  };

  // The record in the file `path`, read strictly: a file that is missing, not a regular file,
  // too large or not exactly of the record's form vouches for nothing.
  static VouchedOrigins read(const std::string& path);
  // Writes it to `path` whole (the safe save), or answers why it could not.
  platform::Result<void> save(const std::string& path) const;
  // The record's text, as read() takes it.
  std::string text() const;

  const Entry* find(const platform::HttpRelay::GuardedOrigin& origin) const;
  const std::vector<Entry>& entries() const { return entries_; }
  void add(const platform::HttpRelay::GuardedOrigin& origin);
  void drop(const platform::HttpRelay::GuardedOrigin& origin);
  // Notes the worker script; false when the origin is not vouched for.
  bool note_worker(const platform::HttpRelay::GuardedOrigin& origin);

 private:
  static std::optional<VouchedOrigins> parse(std::string_view text);
  std::vector<Entry> entries_;
};

// Where the program keeps the record, in the folder of its website data `data`.
std::string vouched_origins_path(const std::string& data);

}  // namespace shell
