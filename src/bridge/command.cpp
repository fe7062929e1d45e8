/*
 * Splits command names and carries handler outcomes to the responder: settle sends an error or an
 * answer at once, and sends nothing when the reply is marked as following, leaving that to the
 * function from Call::later.
 */
#include "bridge/command.h"

namespace bridge {

namespace {
constexpr std::string_view kServicePrefix = "plugin:";
}

CommandName::CommandName(std::string name) : full(std::move(name)) {
  std::string_view rest = full;
  if (!rest.starts_with(kServicePrefix)) {
    command = full;
    return;
  }
  is_service = true;
  rest.remove_prefix(kServicePrefix.size());
  size_t bar = rest.find('|');
  // Without a bar the whole rest is the service and the command stays empty: "plugin:window" gives
  // "window" and "".
  service = rest.substr(0, bar);
  if (bar != std::string_view::npos) command = rest.substr(bar + 1);
}

Reply::Reply(platform::Json value) {
  if (!value.is_binary()) {
    answer = platform::Answer::success(std::move(value));
    return;
  }
  answer.kind = platform::Answer::Kind::Bytes;
  answer.bytes.assign(value.get_binary().begin(), value.get_binary().end());
}

void settle(platform::Result<Reply> outcome, platform::Responder& responder) {
  if (!outcome)
    responder.reject(outcome.error());
  else if (!outcome.value().follows)
    responder.answer(std::move(outcome).value().answer);
}

Done Call::later() const {
  // Copies the responder pointer instead of referring to the Call, which may be gone by the time
  // the work ends.
  return [responder = responder](platform::Result<Reply> outcome) {
    // An answer that follows is an answer, not a promise of another.
    if (outcome && outcome.value().follows) outcome = platform::error("no answer");
    settle(std::move(outcome), *responder);
  };
}

}  // namespace bridge
