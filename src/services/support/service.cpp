#include "services/support/service.h"

namespace services {

Result<platform::WebViewHost*> named_window(const Call& call, std::string_view member,
                                            std::string_view not_found) {
  auto label = call.args.optional_string(member);
  if (!label) return label.failure();
  platform::WebViewHost* host =
      label.value() ? call.runtime->window(*label.value()) : calling_window(call);
  if (!host || !host->window() || !host->view()) return platform::error(std::string(not_found));
  return host;
}

platform::Error not_on_this_platform(std::string_view what) {
  return platform::error(std::string(what) + " is not available on this platform");
}

}  // namespace services
