#include "shell/page_rules/vouched_origins.h"

#include <glib.h>

#include "files/regular_file.h"
#include "files/safe_save.h"
#include "platform/gobject_ptr.h"
#include "platform/ipc.h"

namespace shell {

namespace {

constexpr std::size_t kMaxRecord = 64 * 1024;
constexpr const char* kRecordFile = "vouched-origins.json";

}  // namespace

std::optional<VouchedOrigins> VouchedOrigins::parse(std::string_view text) {
  platform::Json json = platform::Json::parse(text, nullptr, false);
  if (!json.is_object() || json.size() != 1 || !json.contains("origins") ||
      !json["origins"].is_array())
    return std::nullopt;
  VouchedOrigins record;
  for (const platform::Json& item : json["origins"]) {
    if (!item.is_object() || item.size() != 3 || !item.contains("host") ||
        !item["host"].is_string() || !item.contains("port") || !item["port"].is_number_unsigned() ||
        !item.contains("worker_from_owner") || !item["worker_from_owner"].is_boolean())
      return std::nullopt;
    const std::string host = item["host"].get<std::string>();
    const auto port = item["port"].get<unsigned long long>();
    if (host.empty() || port < 1 || port > 65535) return std::nullopt;
    Entry entry{{host, static_cast<int>(port)}, item["worker_from_owner"].get<bool>()};
    if (record.find(entry.origin)) return std::nullopt;
    record.entries_.push_back(std::move(entry));
  }
  return record;
}

VouchedOrigins VouchedOrigins::read(const std::string& path) {
  auto text = files::read_regular_file(path, kMaxRecord, files::Links::DoNotFollow);
  if (!text) return {};
  std::optional<VouchedOrigins> record = parse(text.value());
  if (!record) {
    g_warning("%s is not a record of this program: it vouches for nothing", path.c_str());
    return {};
  }
  return std::move(*record);
}

std::string VouchedOrigins::text() const {
  platform::Json origins = platform::Json::array();
  for (const Entry& entry : entries_)
    origins.push_back({{"host", entry.origin.host},
                       {"port", entry.origin.port},
                       {"worker_from_owner", entry.worker_from_owner}});
  return platform::Json{{"origins", origins}}.dump(2) + "\n";
}

platform::Result<void> VouchedOrigins::save(const std::string& path) const {
  return files::save_file(path, text(), files::Links::DoNotFollow);
}

const VouchedOrigins::Entry* VouchedOrigins::find(
    const platform::HttpRelay::GuardedOrigin& origin) const {
  for (const Entry& entry : entries_)
    if (entry.origin == origin) return &entry;
  return nullptr;
}

void VouchedOrigins::add(const platform::HttpRelay::GuardedOrigin& origin) {
  if (!find(origin)) entries_.push_back({origin, false});
}

void VouchedOrigins::drop(const platform::HttpRelay::GuardedOrigin& origin) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.origin == origin; });
}

bool VouchedOrigins::note_worker(const platform::HttpRelay::GuardedOrigin& origin) {
  for (Entry& entry : entries_)
    if (entry.origin == origin) {
      entry.worker_from_owner = true;
      return true;
    }
  return false;
}

std::string vouched_origins_path(const std::string& data) {
  platform::GCharPtr path(g_build_filename(data.c_str(), kRecordFile, nullptr));
  return path.get();
}

}  // namespace shell
