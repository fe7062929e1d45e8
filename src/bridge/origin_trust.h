#pragma once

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

}  // namespace bridge
