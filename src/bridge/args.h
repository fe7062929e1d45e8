#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.h"
#include "platform/result.h"

namespace bridge {

using platform::Json;
using platform::Payload;
using platform::Result;

// How the JSON reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map". A string of more
// than 64 bytes is quoted by its start: "string \"abc…\" (70 bytes)".
std::string describe_value(const Json& value);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& found, std::string_view expected);
// The same sentence with `found` already described.
std::string invalid_type_text(std::string_view found, std::string_view expected);
// "invalid args `{key}` for command `{command}`: {inner}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner);

// Reads the arguments of one call from its payload. Every accessor returns the value or the
// complete argument error that the page receives; nothing throws.
class Args {
 public:
  Args(std::string command, const Payload& payload)
      : command_(std::move(command)), payload_(payload) {}

  // The member under `key`, required to be present (any JSON type).
  Result<const Json*> required(std::string_view key) const;
  // The member under `key`, or null when absent.
  Result<const Json*> optional(std::string_view key) const;

  // A required JSON string.
  Result<std::string> string(std::string_view key) const;
  // The same, viewed where it lies in the payload, for text too big to copy; valid while the
  // command that reads it runs.
  Result<std::string_view> string_view(std::string_view key) const;
  // A required string naming a file or folder. A NUL would end the name the system sees, so
  // one is refused: "path contains a NUL character".
  Result<std::string> path(std::string_view key) const;
  // A string that may be absent or null.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // A required JSON number.
  Result<double> number(std::string_view key) const;
  // A required integer from 0 to 2^32 - 1.
  Result<std::uint32_t> u32(std::string_view key) const;
  // A required JSON boolean.
  Result<bool> boolean(std::string_view key) const;
  // An array of byte values (0..255), as the page sends a Uint8Array inside an object.
  Result<platform::Bytes> bytes(std::string_view key) const;

  // Wraps a failure about `key` in the argument-error sentence.
  platform::Error fail(std::string_view key, std::string_view inner) const;

  const std::string& command() const { return command_; }
  const Payload& payload() const { return payload_; }

 private:
  std::string command_;
  const Payload& payload_;
};

// The arguments a command reads, declared with it: the dispatcher checks them before the
// handler runs, and the browser stand-in is written with the same list.
enum class ArgKind {
  String,  // a JSON string
  Path,    // a string naming a file or folder (Args::path)
};
struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};
// The type an argument error says was expected ("a string").
std::string_view expected_type(ArgKind kind);
// The first argument error of `args` against `wanted`, in their order, or success.
Result<void> check_args(const Args& args, const std::vector<ArgSpec>& wanted);

}  // namespace bridge
