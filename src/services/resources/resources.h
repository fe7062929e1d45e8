#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/result.h"
#include "services/support/service.h"

namespace services {

// Something the shell holds on a page's behalf (an image, a menu, a tray icon).
class Resource {
 public:
  virtual ~Resource() = default;
};

// The resources of every document, by the ids the shell issued for them. A document's
// resources go when it is replaced or its window closes; ids are never reused in a run.
class ResourceTable {
 public:
  std::uint32_t add(const platform::WebViewHost& owner, std::shared_ptr<Resource> resource);

  // The resource `rid` of the calling document, as type T; an error naming the id otherwise.
  template <class T>
  Result<std::shared_ptr<T>> get(const platform::WebViewHost* owner, std::uint32_t rid) const {
    auto found = find(owner, rid);
    if (!found) return found.failure();
    auto typed = std::dynamic_pointer_cast<T>(found.value());
    if (!typed)
      return platform::error("resource id " + std::to_string(rid) + " is of another kind");
    return typed;
  }
  // The id under which the calling document holds `resource`, or 0.
  std::uint32_t id_of(const platform::WebViewHost* owner, const Resource* resource) const;

  bool close(const platform::WebViewHost* owner, std::uint32_t rid);
  // Drops every resource of `label` that does not belong to its current document (all of
  // them when `document` is 0).
  void drop_stale(const std::string& label, std::uint64_t document);
  size_t size() const { return entries_.size(); }

  // The first resource of type T of the calling document that `match` accepts, with its id.
  template <class T, class Match>
  std::pair<std::uint32_t, std::shared_ptr<T>> find_first(const platform::WebViewHost* owner,
                                                          Match match) const {
    for (const auto& [rid, entry] : entries_) {
      if (!owner || entry.label != owner->label() || entry.document != owner->document()) continue;
      if (auto typed = std::dynamic_pointer_cast<T>(entry.resource); typed && match(*typed))
        return {rid, typed};
    }
    return {0, nullptr};
  }

 private:
  struct Entry {
    std::string label;
    std::uint64_t document;
    std::shared_ptr<Resource> resource;
  };
  Result<std::shared_ptr<Resource>> find(const platform::WebViewHost* owner,
                                         std::uint32_t rid) const;

  std::map<std::uint32_t, Entry> entries_;
  std::uint32_t next_ = 1;
};

// Watches every window of the application so that its documents' resources go with them.
void track_documents(bridge::Runtime& app, platform::WebViewHost& host);

// "plugin:resources|close".
bridge::Service make_resources_service();

}  // namespace services
