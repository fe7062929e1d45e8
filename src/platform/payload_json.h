#pragma once

#include <string_view>

#include "platform/ipc.h"

namespace platform {

// Parses a request payload exactly as nlohmann's parser does (a discarded value when the text
// is not JSON). An object whose members are all plain strings, the shape of nearly every call
// and of every large one, is read directly: the general parser goes byte by byte through a
// token buffer and takes most of a big file's write. Anything else goes to the general parser.
Json parse_payload(std::string_view text);

}  // namespace platform
