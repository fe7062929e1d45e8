#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gobject_ptr.h"

namespace platform {

// What a custom URI scheme answers for one request.
struct SchemeReply {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using SchemeHandler = std::function<SchemeReply(const std::string& uri)>;

// Registers `scheme` with the default web context, served by `handler` on the main thread.
// The scheme is marked secure and CORS-enabled so pages it serves behave like https pages.
// Registering the same scheme again only replaces the handler.
void register_uri_scheme(const std::string& scheme, SchemeHandler handler);

}  // namespace platform
