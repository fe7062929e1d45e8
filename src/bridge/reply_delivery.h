#pragma once

#include <cstdint>
#include <memory>

#include "bridge/wire/long_texts.h"
#include "platform/ipc.h"
#include "platform/web_view.h"

namespace bridge {

// The responder of one call from the document `host` shows now: its answer, from any thread,
// is written on the main thread into `reply` (a long text as its first part, the rest kept in
// `long_texts`). When the page can no longer take it, the callback `callback` of a document the
// program has not retired is run without an answer, so that the call does not wait forever.
platform::ResponderPtr reply_responder(platform::PendingReplyPtr reply, platform::WebViewHost& host,
                                       std::weak_ptr<wire::LongTexts> long_texts,
                                       std::uint32_t callback);

}  // namespace bridge
