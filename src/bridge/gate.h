#pragma once

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "bridge/access/decision.h"
#include "bridge/command.h"
#include "bridge/dispatcher.h"
#include "bridge/origin_trust.h"
#include "bridge/runtime.h"
#include "bridge/wire/long_texts.h"
#include "platform/web_view.h"

namespace bridge {

// Where every page call comes in, on the main thread: the key of the calling document is
// checked, the program's own pages and popups are refused, long texts cross in parts, the
// access rules judge the name (once per document) while the document's origin is trusted, and
// the call is routed to the dispatcher with a responder that brings the answer back.
class Gate {
 public:
  // No access rules: every call is let through.
  Gate(Runtime& runtime, const Dispatcher& dispatcher, std::shared_ptr<const AccessRules> access,
       std::string app_scheme, std::unique_ptr<OriginTrust> trust);

  // Gives the document `host` has just committed a key of its own, in that view alone.
  void document_committed(platform::WebViewHost& host);
  // Lets go of everything kept for `host`.
  void window_closed(const platform::WebViewHost& host);

  // The script that hands a popup's document the key every popup gets: its calls are refused.
  std::string popup_key_script() const;

  // One call from a page of `host`.
  void handle_message(platform::WebViewHost& host, JSCValue* message,
                      platform::PendingReplyPtr reply);

 private:
  // The verdict of the access rules on `name` for the current document of `host`; nothing when
  // no rules apply.
  const Verdict* decide(const platform::WebViewHost& host, const CommandName& name);

  // The key of the current document of each window. Every document gets a new one: a key a
  // page has seen is worth nothing once its document is gone.
  struct DocumentKey {
    std::uint64_t document = ~std::uint64_t{0};
    std::string key;
  };

  // The verdicts of the current document of each window, by command name.
  struct DecisionCache {
    std::uint64_t document = ~std::uint64_t{0};
    std::unordered_map<std::string, Verdict> verdicts;
    Verdict refused;  // the last call refused for want of trust in its origin
  };
  static constexpr std::size_t kMaxCachedDecisions = 1024;

  Runtime& runtime_;
  const Dispatcher& dispatcher_;
  std::shared_ptr<const AccessRules> access_;
  std::string app_scheme_;
  std::unique_ptr<OriginTrust> trust_;
  std::string popup_key_;
  std::map<const platform::WebViewHost*, DocumentKey> keys_;
  std::map<const platform::WebViewHost*, DecisionCache> decisions_;
  // Shared with the answers still on their way, which may outlive the gate.
  std::shared_ptr<wire::LongTexts> long_texts_ = std::make_shared<wire::LongTexts>();
};

}  // namespace bridge
