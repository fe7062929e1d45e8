/*
 * Looks a command up in the table, runs its handler at once and settles the request through its
 * responder. A handler's failure becomes a rejection, a binary value a raw byte answer, and other
 * values a JSON resolution. The argument readers below supply typed values to the handlers.
 */
#include "services/table_service.h"

#include <cmath>

#include "bridge/app.h"

namespace services {

bool TableService::handle(std::string_view command, bridge::Request& request) {
  auto it = table_.find(command);
  // False means only that the command is not in this table, and the request is left unanswered. A
  // handler that fails still counts as handled, so the result must not be read as success.
  if (it == table_.end()) return false;
  Call call{command, request, bridge::Args(std::string(command), request.payload),
            request.app ? request.app->window(request.window_label) : nullptr};
  Result<Json> outcome = it->second(call);
  if (!outcome) {
    request.responder->reject(outcome.error());
    return true;
  }
  Json& value = outcome.value();
  // Binary values go out as bytes because JSON text has no form for them.
  if (value.is_binary()) {
    platform::Answer answer;
    answer.kind = platform::Answer::Kind::Bytes;
    answer.bytes.assign(value.get_binary().begin(), value.get_binary().end());
    request.responder->answer(std::move(answer));
  } else {
    request.responder->resolve(std::move(value));
  }
  return true;
}

platform::Error not_on_this_platform(std::string_view what) {
  return platform::error(std::string(what) + " is not available on this platform");
}

Result<double> number_arg(const bridge::Args& args, std::string_view key) {
  auto member = args.required(key);
  if (!member) return platform::error(member.error());
  // Integers pass too and are converted to double.
  if (!member.value()->is_number())
    return args.fail(key, bridge::invalid_type(*member.value(), "a number"));
  return member.value()->get<double>();
}

Result<std::uint32_t> u32_arg(const bridge::Args& args, std::string_view key) {
  auto member = args.required(key);
  if (!member) return platform::error(member.error());
  const Json& value = *member.value();
  // The range is tested at 64 bits before narrowing, so 4294967296 is refused instead of turning
  // into 0.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
    return args.fail(key, bridge::invalid_type(value, "u32"));
  return value.get<std::uint32_t>();
}

Result<bool> bool_arg(const bridge::Args& args, std::string_view key) {
  auto member = args.required(key);
  if (!member) return platform::error(member.error());
  if (!member.value()->is_boolean())
    return args.fail(key, bridge::invalid_type(*member.value(), "a boolean"));
  return member.value()->get<bool>();
}

Result<platform::Bytes> bytes_arg(const bridge::Args& args, std::string_view key) {
  auto member = args.required(key);
  if (!member) return platform::error(member.error());
  const Json& value = *member.value();
  if (value.is_binary())
    return platform::Bytes(value.get_binary().begin(), value.get_binary().end());
  if (!value.is_array()) return args.fail(key, bridge::invalid_type(value, "a sequence of bytes"));
  platform::Bytes bytes;
  // Reserving by item count is exact, as each item yields one byte.
  bytes.reserve(value.size());
  for (const Json& item : value) {
    // One bad item, such as 256 or -1, rejects the whole array, so no partial bytes are returned.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
      return args.fail(key, bridge::invalid_type(item, "u8"));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace services
