#include "bridge/gate.h"

#include <new>
#include <optional>
#include <utility>

#include "bridge/access/origin.h"
#include "bridge/invoke_key.h"
#include "bridge/page_scripts.h"
#include "bridge/reply_delivery.h"
#include "bridge/router.h"
#include "bridge/wire/wire.h"

namespace bridge {

using platform::Answer;

Gate::Gate(Runtime& runtime, const Dispatcher& dispatcher,
           std::shared_ptr<const AccessRules> access, std::string app_scheme,
           std::unique_ptr<OriginTrust> trust)
    : runtime_(runtime),
      dispatcher_(dispatcher),
      access_(std::move(access)),
      app_scheme_(std::move(app_scheme)),
      trust_(std::move(trust)),
      popup_key_(make_invoke_key()) {}

std::string Gate::popup_key_script() const {
  return key_hand_over_script(popup_key_);
}

void Gate::document_committed(platform::WebViewHost& host) {
  if (trust_) trust_->committed(host);
  DocumentKey& slot = keys_[&host];
  slot.document = host.document();
  slot.key = make_invoke_key();
  host.run_script(key_hand_over_script(slot.key));
}

void Gate::window_closed(const platform::WebViewHost& host) {
  keys_.erase(&host);
  decisions_.erase(&host);
  long_texts_->forget(&host);
  if (trust_) trust_->forget(host);
}

const Verdict* Gate::decide(const platform::WebViewHost& host, const CommandName& name) {
  const AccessRules* rules = access_.get();
  if (!rules) return nullptr;
  // The verdict depends only on the command, the window and the document's address, all
  // fixed for one document: each command is judged once per document.
  DecisionCache& cache = decisions_[&host];
  if (cache.document != host.document()) {
    cache.verdicts.clear();
    cache.document = host.document();
  }
  const Verdict* verdict = nullptr;
  if (auto it = cache.verdicts.find(name.full); it != cache.verdicts.end()) {
    verdict = &it->second;
  } else {
    // A page calling ever new names must not grow the cache without end.
    if (cache.verdicts.size() >= kMaxCachedDecisions) cache.verdicts.clear();
    Origin origin = classify_origin(host.document_uri(), app_scheme_, rules->local_schemes);
    verdict = &cache.verdicts
                   .emplace(name.full, bridge::decide(rules->tables, name, host.label(), origin))
                   .first->second;
  }
  if (verdict->kind == Verdict::Kind::Admitted && trust_ && !trust_->trusted(host)) {
    cache.refused = {Verdict::Kind::Refused, {}, refusal_text(name.full), {}};
    return &cache.refused;
  }
  return verdict;
}

void Gate::handle_message(platform::WebViewHost& host, JSCValue* message,
                          platform::PendingReplyPtr reply) {
  // Only the head is read before the key has been checked.
  wire::RequestReader reader(message);
  const std::optional<wire::Head>& head = reader.head();
  // Every frame of every document of this view and of its popups can reach the message
  // handler; only the top document this view shows now knows its key, so a request without it
  // is not that document's. A popup's key is known and refused below.
  const auto key = keys_.find(&host);
  const bool own = head && key != keys_.end() && key->second.document == host.document() &&
                   keys_equal(head->key, key->second.key);
  const bool popup = head && !own && keys_equal(head->key, popup_key_);
  if (!own && !popup) {
    g_warning("ignored a page request with a wrong invoke key");
    host.hold_unanswered(std::move(reply));
    return;
  }

  // Long texts in parts, both ways, for the document that holds the key. The program's own
  // pages have no bridge, so nothing of theirs is kept.
  const bool parts = own && !host.showing_own_page();
  if (parts && head->content_type == wire::kTextPart) {
    reply->send({}, [&](JSCContext* context, const Answer&) {
      return long_texts_->next(context, &host, host.document(), head->cmd);
    });
    return;
  }
  if (parts && head->content_type == wire::kTextUpload) {
    // A part of an upload already over the limit is noted without being converted.
    platform::GBytesPtr part;
    if (long_texts_->wants(&host, host.document(), head->cmd)) part = reader.text_body();
    gsize size = 0;
    auto* data = part ? static_cast<const char*>(g_bytes_get_data(part.get(), &size)) : nullptr;
    long_texts_->append(&host, host.document(), head->cmd, {data ? data : "", size});
    reply->send(Answer::success(nullptr), wire::write_reply);
    return;
  }

  auto responder = reply_responder(std::move(reply), host, long_texts_, head->callback);

  // The program's own failure and crash pages stand in for an address they did not come from;
  // popups get no bridge.
  if (popup || host.showing_own_page()) {
    responder->reject(refusal_text(head->cmd));
    return;
  }

  // Nothing a page sends may end the program: a request too big for the memory there is
  // is answered like any other failure.
  try {
    Routes routes{[this, &host](const CommandName& name) { return decide(host, name); },
                  &dispatcher_,
                  [this, &host](std::string_view id) {
                    return long_texts_->take(&host, host.document(), id);
                  }};
    route_call(reader, Caller{&runtime_, host.label(), host.document_uri()}, responder, routes);
  } catch (const std::bad_alloc&) {
    responder->reject("not enough memory for the call");
  }
}

}  // namespace bridge
