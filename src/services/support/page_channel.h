#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc.h"
#include "platform/web_view.h"

namespace services {

// The native end of a page's channel ("__CHANNEL__:<id>"): messages go, numbered, to the
// document that made the channel and to no other.
class PageChannel {
 public:
  // Reads "__CHANNEL__:<id>"; nothing for any other value.
  static std::optional<PageChannel> from_arg(const platform::Json& value,
                                             platform::WebViewHost& host);
  // False when the document has gone.
  bool send(const platform::Json& message);

 private:
  std::weak_ptr<platform::WebViewHost> host_;
  std::uint64_t document_ = 0;
  std::uint32_t id_ = 0;
  std::uint64_t next_index_ = 0;
};

}  // namespace services
