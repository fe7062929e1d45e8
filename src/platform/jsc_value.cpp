#include "platform/jsc_value.h"

#include <cstring>
#include <string>

namespace platform {

std::optional<Bytes> byte_buffer(JSCValue* value) {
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
  return std::nullopt;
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
  auto reply = GObjectPtr<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
  auto ok = GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(context, answer.ok));
  jsc_value_object_set_property(reply.get(), "ok", ok.get());

  const char* type = "application/json";
  GObjectPtr<JSCValue> body;
  switch (answer.kind) {
    case Answer::Kind::Json:
      body = json_to_jsc(context, answer.json);
      break;
    case Answer::Kind::Text:
      type = "text/plain";
      body = string_value(context, answer.text);
      break;
    case Answer::Kind::Bytes: {
      type = "application/octet-stream";
      body = GObjectPtr<JSCValue>::adopt(
          jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, answer.bytes.size()));
      gsize count = 0;
      if (!answer.bytes.empty())
        std::memcpy(jsc_value_typed_array_get_data(body.get(), &count), answer.bytes.data(),
                    answer.bytes.size());
      break;
    }
  }
  auto type_value = string_value(context, type);
  jsc_value_object_set_property(reply.get(), "type", type_value.get());
  jsc_value_object_set_property(reply.get(), "body", body.get());
  return reply;
}

}  // namespace platform
