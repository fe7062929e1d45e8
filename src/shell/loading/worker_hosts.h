#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace shell {

// The hosts that have a service worker registered in the web context's website data (WebKit
// keeps registrations by host, for every port of it): a page of such a host may be answered by
// its worker, from a copy the worker keeps, with no network at all. Learnt asynchronously and
// kept until asked again.
class WorkerHosts : public std::enable_shared_from_this<WorkerHosts> {
 public:
  explicit WorkerHosts(WebKitWebsiteDataManager* manager) : manager_(manager) {}

  // Asks afresh; `done` runs on the main thread once the answer is in (also when listing
  // failed, which leaves what was known).
  void refresh(std::function<void()> done = {});

  // Whether `host` had a registration at the last answer.
  bool has_worker(std::string_view host) const;

 private:
  WebKitWebsiteDataManager* manager_;  // the web context's, which outlives every window
  std::set<std::string, std::less<>> hosts_;
};

// The host of the web address `uri`, in lower case, without an IPv6 address's brackets; empty
// when it has none.
std::string host_of(std::string_view uri);

}  // namespace shell
