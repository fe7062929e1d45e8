#include "services/resources/resources.h"

#include "bridge/runtime.h"
#include "platform/callback.h"

namespace services {

std::uint32_t ResourceTable::add(const platform::WebViewHost& owner,
                                 std::shared_ptr<Resource> resource) {
  std::uint32_t rid = next_++;
  entries_.emplace(rid, Entry{owner.label(), owner.document(), std::move(resource)});
  return rid;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(const platform::WebViewHost* owner,
                                                      std::uint32_t rid) const {
  auto it = entries_.find(rid);
  // Another document's resources are not this page's to use, even when it knows their ids.
  if (!owner || it == entries_.end() || it->second.label != owner->label() ||
      it->second.document != owner->document())
    return platform::error("resource id " + std::to_string(rid) + " is invalid");
  return it->second.resource;
}

std::uint32_t ResourceTable::id_of(const platform::WebViewHost* owner,
                                   const Resource* resource) const {
  if (!owner) return 0;
  for (const auto& [rid, entry] : entries_)
    if (entry.resource.get() == resource && entry.label == owner->label() &&
        entry.document == owner->document())
      return rid;
  return 0;
}

bool ResourceTable::close(const platform::WebViewHost* owner, std::uint32_t rid) {
  if (!find(owner, rid)) return false;
  // Destroying a resource may run GTK code that looks at the table; take it out first.
  auto node = entries_.extract(rid);
  node.mapped().resource.reset();
  return true;
}

void ResourceTable::drop_stale(const std::string& label, std::uint64_t document) {
  std::vector<std::shared_ptr<Resource>> dropped;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.label == label && (document == 0 || it->second.document != document)) {
      dropped.push_back(std::move(it->second.resource));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  dropped.clear();
}

void track_documents(bridge::Runtime& app, platform::WebViewHost& host) {
  bridge::Runtime* owner = &app;
  platform::WebViewHost* self = &host;  // the behaviour lives in the host
  std::string label = host.label();
  host.attach({.load_changed = [owner, self](WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED)
      owner->state<ResourceTable>().drop_stale(self->label(), self->document());
  }});
  platform::connect_signal<void(GtkWidget*)>(host.window(), "destroy", [owner, label](GtkWidget*) {
    owner->state<ResourceTable>().drop_stale(label, 0);
  });
}

namespace {

Result<Json> close_resource(const Call& call) {
  auto rid = call.args.u32("rid");
  if (!rid) return rid.failure();
  if (!call.runtime->state<ResourceTable>().close(calling_window(call), rid.value()))
    return platform::error("resource id " + std::to_string(rid.value()) + " is invalid");
  return Json(nullptr);
}

}  // namespace

bridge::Service make_resources_service() {
  return {"resources", {{"close", RunsOn::MainThread, close_resource}}};
}

}  // namespace services
