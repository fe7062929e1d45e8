#include "services/opener/opener.h"

#include <functional>

#include "bridge/args.h"
#include "desktop/opener.h"

namespace services {

using bridge::Args;
using platform::Json;
using platform::Result;

namespace {

Result<Json> open_url_command(const bridge::Call& call) {
  const Args& args = call.args;
  auto url = args.string("url");
  if (!url) return url.failure();
  auto with = args.optional_string("with");
  // Leaving out `with` is allowed, but a failure to read it ends the call before anything is
  // opened.
  if (!with) return with.failure();
  // The scope's allow list goes along with the URL; the other two commands pass no scope.
  return bridge::as_null(desktop::open_url(url.value(), with.value(), call.scope.allow));
}

Result<Json> open_path_command(const bridge::Call& call) {
  const Args& args = call.args;
  auto path = args.string("path");
  if (!path) return path.failure();
  auto with = args.optional_string("with");
  if (!with) return with.failure();
  return bridge::as_null(desktop::open_path(path.value(), with.value()));
}

Result<Json> reveal_command(const bridge::Call& call) {
  const Args& args = call.args;
  auto paths = args.required("paths");
  if (!paths) return paths.failure();
  const Json& list = *paths.value();
  if (!list.is_array()) return args.fail("paths", bridge::invalid_type(list, "a sequence"));
  std::vector<std::string> items;
  for (const Json& item : list) {
    // One item that is not a string fails the call before any file is revealed.
    if (!item.is_string()) return args.fail("paths", bridge::invalid_type(item, "a string"));
    items.push_back(item.get<std::string>());
  }
  return bridge::as_null(desktop::reveal_items_in_dir(items));
}

}  // namespace

bridge::Service opener_service() {
  using bridge::RunsOn;
  return {"opener",
          {
              {"open_url", RunsOn::Pool, open_url_command},
              {"open_path", RunsOn::Pool, open_path_command, {}, {}, bridge::Admission::OnGrant},
              {"reveal_item_in_dir", RunsOn::Pool, reveal_command},
          },
          /*core=*/false};
}

}  // namespace services
