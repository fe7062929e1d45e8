#pragma once

#include <optional>
#include <string>

#include "platform/web_context.h"
#include "shell/settings/program_settings.h"

namespace shell {

// Where the program called `name` keeps its website data: in its own folders, never in a folder
// shared with other programs, and the HTTP cache where the web process cannot change what a
// later load is given.
platform::WebsiteDataFolders program_website_data(const std::string& name);

// Makes the folders the web engine keeps the program's website data and cache in, where they
// are missing. Answers, for the first that cannot be used, what stands in the way (a file or
// a link loop in its place, no right to write there) and how to mend it; nothing when both
// can be used. The web engine cannot start its web process without them.
std::optional<std::string> unusable_website_folder(const platform::WebsiteDataFolders& folders);

// Says `why` (an answer of unusable_website_folder) on standard error and in a window of its
// own until the user closes it.
void refuse_unusable_folder(const std::string& why, const ProgramSettings& settings);

}  // namespace shell
