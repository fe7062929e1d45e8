#include "bridge/reply_delivery.h"

#include <string>
#include <utility>

#include "bridge/page_scripts.h"
#include "bridge/wire/wire.h"
#include "platform/main_thread.h"

namespace bridge {

using platform::Answer;

namespace {

std::string stale_answer_script(std::uint32_t callback) {
  return std::string(kInternalsGlobal) + " && " + kInternalsGlobal + ".runCallback(" +
         std::to_string(callback) + ")";
}

}  // namespace

platform::ResponderPtr reply_responder(platform::PendingReplyPtr reply, platform::WebViewHost& host,
                                       std::weak_ptr<wire::LongTexts> long_texts,
                                       std::uint32_t callback) {
  std::weak_ptr<platform::WebViewHost> weak = host.shared_from_this();
  return std::make_shared<platform::Responder>([reply, weak, long_texts, callback](Answer answer) {
    auto deliver = [reply, weak, long_texts, callback, answer = std::move(answer)]() mutable {
      auto texts = long_texts.lock();
      auto writer = [&](JSCContext* context, const Answer& written) {
        auto host = weak.lock();
        if (!texts || !host || !wire::is_long_text(written))
          return wire::write_reply(context, written);
        return texts->start(context, host.get(), host->document(), std::move(answer));
      };
      if (reply->send(answer, writer)) return;
      // A document the program has retired is still there until its successor commits.
      if (auto host = weak.lock(); host && !host->retired())
        host->run_script(stale_answer_script(callback));
    };
    if (platform::on_main_thread())
      deliver();
    else
      platform::post_to_main(std::move(deliver));
  });
}

}  // namespace bridge
