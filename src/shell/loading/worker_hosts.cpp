#include "shell/loading/worker_hosts.h"

#include <memory>
#include <utility>

#include "platform/gobject_ptr.h"

namespace shell {

namespace {

struct Asked {
  std::weak_ptr<WorkerHosts> hosts;
  std::function<void()> done;
};

}  // namespace

void WorkerHosts::refresh(std::function<void()> done) {
  webkit_website_data_manager_fetch(
      manager_, WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        platform::ErrorSlot error;
        GList* all = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                              result, error.out());
        auto self = asked->hosts.lock();
        if (error.get()) g_warning("the service workers could not be listed: %s", error.message());
        if (self && !error.get()) {
          self->hosts_.clear();
          for (GList* item = all; item; item = item->next) {
            auto* entry = static_cast<WebKitWebsiteData*>(item->data);
            platform::GCharPtr host(g_ascii_strdown(webkit_website_data_get_name(entry), -1));
            self->hosts_.insert(host.get());
          }
        }
        g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        if (self && asked->done) asked->done();
      },
      new Asked{weak_from_this(), std::move(done)});
}

bool WorkerHosts::has_worker(std::string_view host) const {
  return !host.empty() && hosts_.contains(host);
}

std::string host_of(std::string_view uri) {
  platform::GUriPtr parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  if (!host) return "";
  platform::GCharPtr lower(g_ascii_strdown(host, -1));
  std::string name = lower.get();
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace shell
