#include <glib.h>

#include <iterator>
#include <string>

#include "bridge/wire/wire.h"

namespace bridge::wire {

using platform::Answer;
using platform::GBytesPtr;
using platform::GCharPtr;
using platform::GObjectPtr;
using platform::Json;

namespace {

// Handed over as bytes, so text holding U+0000 and very large texts cross without a parse.
GObjectPtr<JSCValue> string_value(JSCContext* context, std::string_view text) {
  GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  return GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
}

// A string, number, boolean or null as a value of `context`; nothing for an object or array.
GObjectPtr<JSCValue> plain_value(JSCContext* context, const Json& value) {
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
    default:
      return {};
  }
}

}  // namespace

bool is_long_text(const Answer& answer) {
  return answer.ok && answer.kind == Answer::Kind::Json && answer.json.is_string() &&
         answer.json.get_ref<const std::string&>().size() > kTextPartBytes;
}

std::size_t text_part_end(std::string_view text, std::size_t from) {
  if (text.size() - from <= kTextPartBytes) return text.size();
  std::size_t end = from + kTextPartBytes;
  // A continuation byte is 10xxxxxx; a sequence is at most four bytes long.
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
    --end;
  return end;
}

GObjectPtr<JSCValue> write_text_part(JSCContext* context, std::string_view part, std::uint32_t id) {
  auto reply = GObjectPtr<JSCValue>::adopt(jsc_value_new_array(context, G_TYPE_NONE));
  GObjectPtr<JSCValue> items[] = {GObjectPtr<JSCValue>::adopt(jsc_value_new_boolean(context, TRUE)),
                                  string_value(context, part), string_value(context, kTextPart),
                                  string_value(context, std::to_string(id))};
  for (guint i = 0; i < std::size(items); ++i)
    jsc_value_object_set_property_at_index(reply.get(), i, items[i].get());
  return reply;
}

GObjectPtr<JSCValue> write_text(JSCContext* context, std::string_view text) {
  return string_value(context, text);
}

GObjectPtr<JSCValue> write_reply(JSCContext* context, const Answer& answer) {
  const char* type = nullptr;
  GObjectPtr<JSCValue> body;
  switch (answer.kind) {
    case Answer::Kind::Json:
      body = plain_value(context, answer.json);
      // The common answer, a plain value, goes back as that value alone.
      if (body && answer.ok) return body;
      if (!body) {
        // Objects and arrays go as JSON text that the page parses: WebKit's own copy of an
        // object between processes does not keep the order of its members.
        type = "application/json";
        body =
            string_value(context, answer.json.dump(-1, ' ', false, Json::error_handler_t::replace));
      }
      break;
    case Answer::Kind::Text:
      type = "text/plain";
      body = string_value(context, answer.text);
      break;
    case Answer::Kind::Bytes: {
      // WebKit hands a typed array over as a plain object keyed by index; base64 text
      // crosses in time proportional to its size.
      type = "application/octet-stream";
      GCharPtr base64(g_base64_encode(answer.bytes.data(), answer.bytes.size()));
      body = string_value(context, base64.get());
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

}  // namespace bridge::wire
