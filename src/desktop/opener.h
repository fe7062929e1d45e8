#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace desktop {

// Whether `pattern` matches the whole of `text`, `*` standing for any run of characters and
// every other character for itself.
bool url_pattern_matches(std::string_view pattern, std::string_view text);

// Whether the scope (a list of {"url": pattern} objects) admits opening `url` with `with`.
// No entry names a program, so a request that names one is never admitted.
bool url_in_scope(const std::string& url, const std::optional<std::string>& with,
                  const std::vector<nlohmann::json>& allowed_scope);

// Hands `url` to the first of the desktop's opener commands that starts, detached. Refuses
// URLs outside `allowed_scope` with "Not allowed to open url {url}{ with {with}}".
platform::Result<void> open_url(const std::string& url, const std::optional<std::string>& with,
                                const std::vector<nlohmann::json>& allowed_scope);

// Hands `path` to the desktop's opener commands like open_url, or when `with` names a program,
// starts that program detached with the path as its only argument. Access is the caller's
// business: nothing here restricts the path.
platform::Result<void> open_path(const std::string& path, const std::optional<std::string>& with);

// Shows the items in the file manager over the session bus, or failing that has the desktop
// portal open the folder of the first one. Blocks: run it on a worker.
platform::Result<void> reveal_items_in_dir(const std::vector<std::string>& paths);

}  // namespace desktop
