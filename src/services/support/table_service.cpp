/*
 * Turns a map of named handlers into bridge commands. Each command wraps the bridge's call with
 * its arguments and window, runs the handler and converts the outcome into an error, a JSON reply
 * or raw bytes. The argument readers below give handlers typed values, or an error naming the key.
 */
#include "services/support/table_service.h"

#include <cmath>
#include <cstdint>

#include "app/app.h"

namespace services {

std::vector<bridge::Command> table_commands(const HandlerTable& table) {
  std::vector<bridge::Command> commands;
  for (const auto& row : table) {
    // Name and handler are copied into the closure, so the commands do not depend on the table
    // staying alive.
    std::string name = row.first;
    Handler handler = row.second;
    commands.push_back(
        {name, bridge::RunsOn::MainThread,
         [name, handler](const bridge::Call& call) -> Result<bridge::Reply> {
           // This wrapper refers to the closure's name and the bridge's call, so a handler must
           // not keep it after returning.
           Call ours{name, call, call.args, call.app ? call.app->window(call.window) : nullptr};
           Result<Json> outcome = handler(ours);
           if (!outcome) return platform::error(outcome.error());
           Json& value = outcome.value();
           if (!value.is_binary()) return bridge::Reply(std::move(value));
           platform::Answer answer;
           answer.kind = platform::Answer::Kind::Bytes;
           answer.bytes.assign(value.get_binary().begin(), value.get_binary().end());
           return bridge::Reply::raw(std::move(answer));
         }});
  }
  return commands;
}

bridge::Service table_service(std::string name, const HandlerTable& table) {
  return {std::move(name), table_commands(table)};
}

platform::Error not_on_this_platform(std::string_view what) {
  return platform::error(std::string(what) + " is not available on this platform");
}

Result<double> number_arg(const bridge::Args& args, std::string_view key) {
  auto member = args.required(key);
  if (!member) return platform::error(member.error());
  if (!member.value()->is_number())
    return args.fail(key, bridge::invalid_type(*member.value(), "a number"));
  return member.value()->get<double>();
}

Result<std::uint32_t> u32_arg(const bridge::Args& args, std::string_view key) {
  auto member = args.required(key);
  if (!member) return platform::error(member.error());
  const Json& value = *member.value();
  // Only non-negative integers pass: 4294967295 is accepted, while 4294967296, -1 and 5.0 are
  // refused rather than wrapped or rounded.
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
  // Bytes may arrive as one binary value, copied whole, or as an array of numbers checked one by
  // one.
  if (value.is_binary())
    return platform::Bytes(value.get_binary().begin(), value.get_binary().end());
  if (!value.is_array()) return args.fail(key, bridge::invalid_type(value, "a sequence of bytes"));
  platform::Bytes bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    // [0, 255] passes. In [0, 256] the second item fails the whole argument, and the error
    // describes that item, not the array.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
      return args.fail(key, bridge::invalid_type(item, "u8"));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

}  // namespace services
