#include "shell/page_rules/site_data.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/web_context.h"
#include "shell/page_rules/vouched_origins.h"

namespace shell {

namespace {

using platform::HttpRelay;

constexpr auto kStoredCode = static_cast<WebKitWebsiteDataTypes>(
    WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS | WEBKIT_WEBSITE_DATA_DOM_CACHE |
    WEBKIT_WEBSITE_DATA_DISK_CACHE);
constexpr auto kAllButCookies =
    static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_ALL & ~WEBKIT_WEBSITE_DATA_COOKIES);

// The main thread's.
struct SiteData {
  std::optional<std::string> record_path;  // none while website data is kept in memory only
  VouchedOrigins record;
  std::vector<HttpRelay::GuardedOrigin> guarded;
  int removals = 0;  // under way
  std::vector<std::function<void()>> held;
};
SiteData& site_data() {
  static SiteData data;
  return data;
}

// Writes the record, or removes it when it vouches for nothing; answers why it could not.
std::optional<std::string> save_record() {
  const SiteData& data = site_data();
  if (!data.record_path) return std::nullopt;
  std::optional<std::string> failure;
  if (data.record.entries().empty()) {
    if (g_remove(data.record_path->c_str()) != 0 && errno != ENOENT)
      failure = *data.record_path + ": " + g_strerror(errno);
  } else if (auto saved = data.record.save(*data.record_path); !saved) {
    failure = *data.record_path + ": " + saved.error();
  }
  if (failure)
    g_warning("the record of the site data vouched for is not kept: %s", failure->c_str());
  return failure;
}

void removal_finished() {
  SiteData& data = site_data();
  if (--data.removals > 0) return;
  for (auto& load : std::exchange(data.held, {})) load();
}

// WebKit names a host's data by the host alone, an IPv6 address without its brackets.
std::vector<std::string> data_names(const std::vector<std::string>& hosts) {
  std::vector<std::string> names;
  for (const std::string& host : hosts) {
    names.push_back(host);
    if (host.starts_with('[') && host.ends_with(']'))
      names.push_back(host.substr(1, host.size() - 2));
  }
  return names;
}

void note_worker_script(const HttpRelay::GuardedOrigin& origin) {
  SiteData& data = site_data();
  const VouchedOrigins::Entry* entry = data.record.find(origin);
  if (!entry || entry->worker_from_owner) return;
  data.record.note_worker(origin);
  save_record();
}

}  // namespace

void judge_stored_site_data(const std::vector<HttpRelay::GuardedOrigin>& guarded) {
  SiteData& data = site_data();
  data.guarded = guarded;
  if (const auto& folders = platform::website_data_folders())
    data.record_path = vouched_origins_path(folders->data);
  const VouchedOrigins before =
      data.record_path ? VouchedOrigins::read(*data.record_path) : VouchedOrigins{};
  // WebKit keeps service workers and caches by host: one origin not vouched for clears the
  // others of its host too.
  std::vector<std::string> swept;
  for (const HttpRelay::GuardedOrigin& origin : guarded)
    if (!before.find(origin) && std::find(swept.begin(), swept.end(), origin.host) == swept.end())
      swept.push_back(origin.host);
  auto is_swept = [swept](const HttpRelay::GuardedOrigin& origin) {
    return std::find(swept.begin(), swept.end(), origin.host) != swept.end();
  };
  data.record = {};
  for (const HttpRelay::GuardedOrigin& origin : guarded)
    if (!is_swept(origin)) {
      data.record.add(origin);
      if (before.find(origin)->worker_from_owner) data.record.note_worker(origin);
    }
  save_record();
  if (guarded.empty()) return;
  HttpRelay::instance().on_worker_script(note_worker_script);
  if (swept.empty()) return;
  ++data.removals;
  platform::remove_website_data(data_names(swept), kStoredCode, [is_swept](bool removed) {
    SiteData& data = site_data();
    if (removed) {
      for (const HttpRelay::GuardedOrigin& origin : data.guarded)
        if (is_swept(origin)) data.record.add(origin);
      save_record();
    }
    removal_finished();
  });
}

bool worker_vouched_for(const HttpRelay::GuardedOrigin& origin) {
  const VouchedOrigins::Entry* entry = site_data().record.find(origin);
  return entry && entry->worker_from_owner;
}

bool site_data_pending() {
  return site_data().removals > 0;
}

void after_site_data_removal(std::function<void()> load) {
  if (!site_data_pending()) return load();
  site_data().held.push_back(std::move(load));
}

void clear_site_data(std::function<void(std::optional<std::string> failure)> done) {
  SiteData& data = site_data();
  if (!data.record_path)
    if (const auto& folders = platform::website_data_folders())
      data.record_path = vouched_origins_path(folders->data);
  ++data.removals;
  platform::clear_website_data(kAllButCookies,
                               [done = std::move(done)](std::optional<std::string> failure) {
                                 SiteData& data = site_data();
                                 if (!failure) {
                                   data.record = {};
                                   for (const HttpRelay::GuardedOrigin& origin : data.guarded)
                                     data.record.add(origin);
                                   failure = save_record();
                                 }
                                 removal_finished();
                                 done(std::move(failure));
                               });
}

}  // namespace shell
