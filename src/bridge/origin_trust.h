#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/web_view.h"

namespace bridge {

// Whether a document's calls may be taken for its origin's beyond what its address says: the
// gate lets an admitted call through only while the document's origin is trusted. Main thread
// only.
class OriginTrust {
 public:
  virtual ~OriginTrust() = default;
  // As `host` commits a document, before any call of that document arrives.
  virtual void committed(const platform::WebViewHost& host) = 0;
  // For each admitted call of the document `host` shows now.
  virtual bool trusted(const platform::WebViewHost& host) = 0;
  // `host` is closing.
  virtual void forget(const platform::WebViewHost& host) = 0;
};

// Any user of this computer may listen on a loopback port once it is free: a page from there is
// the trusted server's only while every socket listening there is the program user's own, which
// is looked at again for every call. Pages from elsewhere are trusted.
class LoopbackOwnerTrust final : public OriginTrust {
 public:
  void committed(const platform::WebViewHost& host) override;
  bool trusted(const platform::WebViewHost& host) override;
  void forget(const platform::WebViewHost& host) override;

 private:
  // The loopback port of each window's document, for the document it was read from.
  struct Port {
    std::uint64_t document;
    std::optional<int> port;
  };
  std::map<const platform::WebViewHost*, Port> ports_;
};

}  // namespace bridge
