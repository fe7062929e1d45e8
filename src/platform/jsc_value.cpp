#include "platform/jsc_value.h"

#include <cstring>
#include <string>

namespace platform {

std::optional<Bytes> byte_buffer(JSCValue* value, bool declared_bytes) {
  if (!value) return std::nullopt;
  if (jsc_value_is_typed_array(value)) {
    gsize count = 0;
    auto* data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(value, &count));
    gsize size = jsc_value_typed_array_get_size(value);
    return Bytes(data, data + size);
  }
  if (jsc_value_is_array_buffer(value)) {
    gsize size = 0;
    auto* data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(value, &size));
    return Bytes(data, data + size);
  }
  // Script messages cross between processes as plain values: WebKit hands a typed array
  // over as an object keyed "0", "1", ... and an array stays an array. The page said the body
  // is bytes, so both are read by index.
  if (!declared_bytes || !jsc_value_is_object(value)) return std::nullopt;
  guint count = 0;
  if (jsc_value_is_array(value)) {
    auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
    count = static_cast<guint>(jsc_value_to_double(length.get()));
  } else {
    GStrv names = jsc_value_object_enumerate_properties(value);
    count = names ? g_strv_length(names) : 0;
    g_strfreev(names);
  }
  Bytes bytes;
  bytes.reserve(count);
  for (guint i = 0; i < count; ++i) {
    auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, i));
    if (!item || !jsc_value_is_number(item.get())) return std::nullopt;
    double number = jsc_value_to_double(item.get());
    if (!(number >= 0 && number <= 255)) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(number));
  }
  return bytes;
}

namespace {

GObjectPtr<JSCValue> string_value(JSCContext* context, const std::string& text) {
  GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  return GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
}

}  // namespace

GObjectPtr<JSCValue> json_to_jsc(JSCContext* context, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return string_value(context, value.get_ref<const std::string&>());
    case Json::value_t::null:
      return GObjectPtr<JSCValue>::adopt(jsc_value_new_null(context));
    case Json::value_t::boolean:
      return GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(context, value.get<bool>()));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return GObjectPtr<JSCValue>::adopt(jsc_value_new_number(context, value.get<double>()));
    default: {
      std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, text.c_str()));
    }
  }
}

GObjectPtr<JSCValue> reply_value(JSCContext* context, const Answer& answer) {
  const char* type = nullptr;  // JSON unless said otherwise
  GObjectPtr<JSCValue> body;
  switch (answer.kind) {
    case Answer::Kind::Json:
      if (answer.json.is_object() || answer.json.is_array()) {
        // Objects and arrays go as JSON text that the page parses: WebKit's own copy of an
        // object between processes does not keep the order of its members.
        type = "application/json";
        body =
            string_value(context, answer.json.dump(-1, ' ', false, Json::error_handler_t::replace));
      } else {
        body = json_to_jsc(context, answer.json);
      }
      break;
    case Answer::Kind::Text:
      type = "text/plain";
      body = string_value(context, answer.text);
      break;
    case Answer::Kind::Bytes: {
      // A typed array would reach the page as a plain object; an array of numbers arrives
      // intact and the page turns it into an ArrayBuffer.
      type = "application/octet-stream";
      body = json_to_jsc(context, Json(answer.bytes));
      break;
    }
  }
  auto reply = GObjectPtr<JSCValue>::adopt(jsc_value_new_array(context, G_TYPE_NONE));
  auto ok = GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(context, answer.ok));
  jsc_value_object_set_property_at_index(reply.get(), 0, ok.get());
  jsc_value_object_set_property_at_index(reply.get(), 1, body.get());
  if (type) {
    auto type_value = string_value(context, type);
    jsc_value_object_set_property_at_index(reply.get(), 2, type_value.get());
  }
  return reply;
}

}  // namespace platform
