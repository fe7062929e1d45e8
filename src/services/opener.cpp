/*
 * Opens URLs and paths and reveals files by passing checked arguments to the desktop functions.
 * The service finds the command in a table, moves the request into a pool task and returns at
 * once; the task later answers through the request's responder. A true result therefore means only
 * that the command was taken on, not that it succeeded.
 */
#include "services/opener.h"

#include <functional>

#include "bridge/args.h"
#include "desktop/opener.h"
#include "platform/task_pool.h"

namespace services {

using bridge::Args;
using platform::Json;
using platform::Result;

namespace {

// The desktop functions report nothing but failure, so success reaches the page as null.
Result<Json> done(Result<void> outcome) {
  if (!outcome) return platform::error(outcome.error());
  return Json(nullptr);
}

Result<Json> open_url_command(const bridge::Request& request, const Args& args) {
  auto url = args.string("url");
  if (!url) return platform::error(url.error());
  auto with = args.optional_string("with");
  if (!with) return platform::error(with.error());
  return done(desktop::open_url(url.value(), with.value(), request.scope_allow));
}

Result<Json> open_path_command(const bridge::Request&, const Args& args) {
  auto path = args.string("path");
  if (!path) return platform::error(path.error());
  auto with = args.optional_string("with");
  if (!with) return platform::error(with.error());
  return done(desktop::open_path(path.value(), with.value()));
}

Result<Json> reveal_command(const bridge::Request&, const Args& args) {
  auto paths = args.required("paths");
  if (!paths) return platform::error(paths.error());
  const Json& list = *paths.value();
  if (!list.is_array()) return args.fail("paths", bridge::invalid_type(list, "a sequence"));
  std::vector<std::string> items;
  for (const Json& item : list) {
    // The whole list is checked before the desktop is asked: ["/a", 5] fails without revealing
    // "/a".
    if (!item.is_string()) return args.fail("paths", bridge::invalid_type(item, "a string"));
    items.push_back(item.get<std::string>());
  }
  return done(desktop::reveal_items_in_dir(items));
}

struct OpenerCommand {
  std::string_view name;
  Result<Json> (*run)(const bridge::Request&, const Args&);
};

constexpr OpenerCommand kCommands[] = {
    {"open_url", open_url_command},
    {"open_path", open_path_command},
    {"reveal_item_in_dir", reveal_command},
};

}  // namespace

bool OpenerService::handle(std::string_view command, bridge::Request& request) {
  for (const OpenerCommand& entry : kCommands) {
    if (entry.name != command) continue;
    // The task can outlive this call, so it owns copies of what it needs. After true the caller's
    // request has been moved from; after false it is untouched.
    platform::spawn_task([entry, request = std::move(request)] {
      Args args(std::string(entry.name), request.payload);
      auto outcome = entry.run(request, args);
      // Each run ends in exactly one answer, either resolve or reject.
      if (outcome)
        request.responder->resolve(std::move(outcome).value());
      else
        request.responder->reject(outcome.error());
    });
    return true;
  }
  return false;
}

}  // namespace services
