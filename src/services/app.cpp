/*
 * Answers commands about the application from a table made of the stored identity and fixed
 * values. handle() returns true once it has resolved the request; for a name outside the table it
 * returns false and leaves the request unanswered.
 */
#include "services/app.h"

#include <functional>
#include <map>

#include "bridge/app.h"

namespace services {

using bridge::Request;
using platform::Json;

bool AppInfoService::handle(std::string_view command, Request& request) {
  const std::map<std::string_view, Json, std::less<>> answers = {
      {"name", identity_.name},
      {"version", identity_.version},
      {"identifier", identity_.identifier},
      {"plivet_version", identity_.shell_version},
      {"bundle_type", nullptr},
      {"supports_multiple_windows", true},
      {"register_listener", nullptr},
      {"remove_listener", nullptr},
  };
  auto it = answers.find(command);
  if (it == answers.end()) return false;
  request.responder->resolve(it->second);
  return true;
}

}  // namespace services
