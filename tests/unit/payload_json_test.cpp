/*
 * Each payload is parsed twice, once by parse_payload and once by the general Json parser, and the
 * two outcomes must match. The general parser's result is computed in the test instead of being
 * written in the table, so a new case needs only a name and a text. A separate test sends a large
 * text full of escapes through dump and back.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/payload_json.h"

namespace {

using platform::Json;
using namespace std::string_literals;

// The text is a std::string so that a payload can hold a NUL byte. The name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct PayloadCase {
  const char* name;
  std::string text;
};

// Payloads the direct reader takes and payloads it must hand on; either way the outcome has to
// be the general parser's, including which texts are refused.
const PayloadCase kPayloads[] = {
    {"empty_object", "{}"},
    {"spaced_empty_object", " \t\r\n{ \n}\r\n "},
    {"string_members", R"({"path":"/tmp/a b.txt","ext":"md"})"},
    {"short_escapes", R"({"content":"a\"b\\c\/d\be\ff\ng\rh\ti"})"},
    {"multibyte", "{\"content\":\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x9D\"}"},
    {"unicode_escape", R"({"content":"\u00e9\ud83d\udcdd"})"},
    {"lone_surrogate_escape", R"({"content":"\ud800"})"},
    {"repeated_key", R"({"path":"first","path":"second"})"},
    {"spaced_members", "{ \"a\" : \"1\" ,\n\"b\"\t:\"2\" }"},
    {"number_member", R"({"path":"x","count":5})"},
    {"nested_member", R"({"options":{"title":"t"},"path":"x"})"},
    {"array_member", R"({"names":["a","b"]})"},
    {"top_level_array", R"(["a"])"},
    {"top_level_string", R"("a")"},
    {"null", "null"},
    {"empty_text", ""},
    {"byte_order_mark", "\xEF\xBB\xBF{\"a\":\"b\"}"},
    {"trailing_text", R"({"a":"b"}x)"},
    {"two_objects", R"({"a":"b"}{})"},
    {"trailing_comma", R"({"a":"b",})"},
    {"missing_colon", R"({"a" "b"})"},
    {"unquoted_key", R"({a:"b"})"},
    {"unterminated_string", R"({"a":"b)"},
    {"unterminated_object", R"({"a":"b")"},
    {"backslash_at_end", "{\"a\":\"b\\"},
    {"unknown_escape", R"({"a":"\q"})"},
    {"raw_newline", "{\"a\":\"b\nc\"}"},
    {"raw_nul", "{\"a\":\"b\0c\"}"s},
    {"invalid_utf8", "{\"a\":\"\xC3(\"}"},
    {"truncated_utf8", "{\"a\":\"\xE6\x97\"}"},
    {"encoded_surrogate", "{\"a\":\"\xED\xA0\x80\"}"},
    {"overlong_utf8", "{\"a\":\"\xC0\xAF\"}"},
    {"invalid_utf8_key", "{\"\xFF\":\"b\"}"},
};

class PayloadJson : public testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadJson, AgreesWithTheGeneralParser) {
  const std::string& text = GetParam().text;
  // The null callback and the false make a refused text come back as a discarded value instead of
  // an exception. Passing begin and end pointers keeps the bytes after a NUL in play.
  Json expected = Json::parse(text.data(), text.data() + text.size(), nullptr, false);
  Json parsed = platform::parse_payload(text);
  // Agreement on refusal comes first and ends the test if it fails, since comparing a real value
  // with a discarded one would say nothing useful.
  ASSERT_EQ(parsed.is_discarded(), expected.is_discarded());
  // For a refused text there is no content to compare, so agreeing to refuse it is the whole
  // check.
  if (!expected.is_discarded()) {
    EXPECT_EQ(parsed, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PayloadJson, testing::ValuesIn(kPayloads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PayloadJsonLarge, KeepsABigTextWithItsEscapes) {
  std::string content;
  // One line is 26 bytes, so the content reaches 520,000. Its two quotes, tab, backslash and
  // newline each gain a byte when dumped, which puts about 620,000 bytes of mixed escapes and
  // multibyte characters through the parser.
  for (int i = 0; i < 20000; ++i)
    content += "ligne d\xC3\xA9j\xC3\xA0 \"vue\"\t\\ \xF0\x9F\x93\x9D\n";
  Json payload{{"path", "/tmp/out.txt"}, {"content", content}};
  Json parsed = platform::parse_payload(payload.dump());
  ASSERT_FALSE(parsed.is_discarded());
  // Checking the content by itself first tells damage to the long string apart from a difference
  // elsewhere in the object. get_ref compares it in place, without a copy.
  EXPECT_EQ(parsed.at("content").get_ref<const std::string&>(), content);
  EXPECT_EQ(parsed, payload);
}

}  // namespace
