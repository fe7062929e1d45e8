#include "bridge/args.h"

namespace bridge {

namespace {

// A long string is quoted by its start alone: a page may send megabytes, and quoting them all
// would cost an error several times their size (JSON spells a NUL in six bytes), copied again
// at each step of the answer.
constexpr std::size_t kQuotedBytes = 64;

std::string quote(const std::string& text) {
  constexpr auto kReplace = Json::error_handler_t::replace;
  if (text.size() <= kQuotedBytes) return Json(text).dump(-1, ' ', false, kReplace);
  std::size_t end = kQuotedBytes;
  // Cut before a character, never inside one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string start = Json(text.substr(0, end)).dump(-1, ' ', false, kReplace);
  start.insert(start.size() - 1, "\u2026");
  return start + " (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + quote(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return invalid_type_text(describe_value(found), expected);
}

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(inner);
}

platform::Error Args::fail(std::string_view key, std::string_view inner) const {
  return platform::error(invalid_args(key, command_, inner));
}

Result<const Json*> Args::optional(std::string_view key) const {
  if (payload_.is_bytes()) {
    return fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  // Reached only by payloads that are not raw bytes. Anything but an object, such as an array or
  // null, counts as having no members, so required() reports the key as missing.
  const Json& object = *payload_.json();
  if (!object.is_object()) return static_cast<const Json*>(nullptr);
  auto it = object.find(key);
  if (it == object.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<const Json*> Args::required(std::string_view key) const {
  auto member = optional(key);
  if (!member) return member;
  // Only absence fails here; a member present with the value null passes and is left to the
  // caller's type check.
  if (!member.value()) {
    return fail(key, "command " + command_ + " missing required key " + std::string(key));
  }
  return member;
}

Result<std::string> Args::string(std::string_view key) const {
  auto member = required(key);
  if (!member) return member.failure();
  if (!member.value()->is_string())
    return fail(key, invalid_type(*member.value(), expected_type(ArgKind::String)));
  return member.value()->get<std::string>();
}

Result<std::string> Args::path(std::string_view key) const {
  auto text = string(key);
  if (text && text.value().find('\0') != std::string::npos)
    return fail(key, "path contains a NUL character");
  return text;
}

Result<std::string_view> Args::string_view(std::string_view key) const {
  auto member = required(key);
  if (!member) return member.failure();
  if (!member.value()->is_string())
    return fail(key, invalid_type(*member.value(), expected_type(ArgKind::String)));
  return std::string_view(member.value()->get_ref<const std::string&>());
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  auto member = optional(key);
  if (!member) return member.failure();
  const Json* value = member.value();
  // Absent and null both mean no value, while an empty string is kept as a value.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(key, invalid_type(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<double> Args::number(std::string_view key) const {
  auto member = required(key);
  if (!member) return member.failure();
  if (!member.value()->is_number()) return fail(key, invalid_type(*member.value(), "a number"));
  return member.value()->get<double>();
}

Result<std::uint32_t> Args::u32(std::string_view key) const {
  auto member = required(key);
  if (!member) return member.failure();
  const Json& value = *member.value();
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu)
    return fail(key, invalid_type(value, "u32"));
  return value.get<std::uint32_t>();
}

Result<bool> Args::boolean(std::string_view key) const {
  auto member = required(key);
  if (!member) return member.failure();
  if (!member.value()->is_boolean()) return fail(key, invalid_type(*member.value(), "a boolean"));
  return member.value()->get<bool>();
}

Result<platform::Bytes> Args::bytes(std::string_view key) const {
  auto member = required(key);
  if (!member) return member.failure();
  const Json& value = *member.value();
  if (value.is_binary())
    return platform::Bytes(value.get_binary().begin(), value.get_binary().end());
  if (!value.is_array()) return fail(key, invalid_type(value, "a sequence of bytes"));
  platform::Bytes bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
      return fail(key, invalid_type(item, "u8"));
    bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return bytes;
}

std::string_view expected_type(ArgKind) {
  return "a string";
}

Result<void> check_args(const Args& args, const std::vector<ArgSpec>& wanted) {
  for (const ArgSpec& arg : wanted) {
    // Viewed, not copied: a document's text may be a quarter of a gigabyte.
    if (arg.kind == ArgKind::Path) {
      if (auto path = args.path(arg.key); !path) return path.failure();
    } else if (auto text = args.string_view(arg.key); !text) {
      return text.failure();
    }
  }
  return {};
}

}  // namespace bridge
