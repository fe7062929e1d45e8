/*
 * Composes the shared platform-unavailable error, with the caller's wording before a fixed ending.
 */
#include "services/support/service.h"

namespace services {

platform::Error not_on_this_platform(std::string_view what) {
  return platform::error(std::string(what) + " is not available on this platform");
}

}  // namespace services
