// The native reader and writer of the page wire format, over values of a plain JavaScript
// context built the way WebKit hands a page's message over.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "bridge/wire/wire.h"

namespace {

using bridge::wire::RequestReader;
using platform::GObjectPtr;
using platform::Json;

class Wire : public ::testing::Test {
 protected:
  GObjectPtr<JSCValue> eval(const std::string& script) {
    return GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context_.get(), script.c_str(), -1));
  }
  // The payload as JSON, or the refusal's text.
  Json payload_of(const std::string& message) {
    auto value = eval(message);
    RequestReader reader(value.get());
    auto payload = reader.payload();
    if (!payload) return payload.error();
    if (payload.value().is_bytes()) return Json::binary(*payload.value().bytes());
    return *payload.value().json();
  }

  // One context for the whole run, as WebKit keeps one for its messages: tearing a virtual
  // machine down is the engine's business at exit, not the tests'.
  static JSCContext* shared_context() {
    static JSCContext* context = jsc_context_new();
    return context;
  }
  GObjectPtr<JSCContext> context_ = GObjectPtr<JSCContext>::ref(shared_context());
};

TEST_F(Wire, HeadIsReadAsBytesAndSplitOnce) {
  auto message = eval("'k3y 7 8 application/json get_server_url\\u0000x and more'");
  RequestReader reader(message.get());
  ASSERT_TRUE(reader.head());
  EXPECT_EQ(reader.head()->key, "k3y");
  EXPECT_EQ(reader.head()->callback, 7u);
  EXPECT_EQ(reader.head()->error, 8u);
  EXPECT_EQ(reader.head()->cmd, std::string("get_server_url\0x and more", 25));
  // A head alone is a call without arguments.
  EXPECT_EQ(reader.payload().value().json()->dump(), "{}");

  for (const char* bad : {"'no fields'", "42", "({head: 'k 1 2 t c'})", "[]", "[5, '{}']"}) {
    auto value = eval(bad);
    EXPECT_FALSE(RequestReader(value.get()).head()) << bad;
  }
}

TEST_F(Wire, PayloadsByContentType) {
  struct Case {
    const char* message;
    Json expected;
  };
  const Case cases[] = {
      {"['k 1 2 application/x-plivet-strings c', ['path', '/tmp/a', 'path', '/tmp/b', 'x', '']]",
       Json{{"path", "/tmp/b"}, {"x", ""}}},
      {"['k 1 2 application/json c', '{\"a\": [1, {\"b\": null}]}']",
       Json::parse(R"({"a":[1,{"b":null}]})")},
      {"['k 1 2 application/octet-stream c', 'AAF/gP8=']", Json::binary({0, 1, 127, 128, 255})},
      {"['k 1 2 application/json c']", Json::object()},
      {"['k 1 2 application/json c', '{\"a\": ']", "malformed request payload"},
      {"['k 1 2 application/json c', 5]", "malformed request payload"},
      {"['k 1 2 application/x-plivet-strings c', ['a', 1]]", "malformed request payload"},
      {"['k 1 2 application/octet-stream c', [1, 2]]", "malformed request payload"},
  };
  for (const Case& c : cases) EXPECT_EQ(payload_of(c.message), c.expected) << c.message;
}

TEST_F(Wire, LimitsRefuseBeforeConverting) {
  // A sparse array claims ten million members and holds none.
  EXPECT_EQ(payload_of("const p = []; p.length = 1e7;"
                       "['k 1 2 application/x-plivet-strings c', p]"),
            "request payload has too many members (more than 65536)");
  EXPECT_EQ(payload_of("['k 1 2 application/json c', '['.repeat(600) + ']'.repeat(600)]"),
            "request payload nested too deeply (more than 512 levels)");
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(payload_of("['k 1 2 application/json c', JSON.stringify(['['.repeat(600)])]"),
            Json::array({std::string(600, '[')}));
  EXPECT_EQ(payload_of("['k 1 2 application/json c', JSON.stringify('x'.repeat(64 << 20))]"),
            "request payload too large (more than 64 MiB of JSON text)");
  // Texts go further, up to the largest file the program reads.
  EXPECT_EQ(payload_of("['k 1 2 application/x-plivet-strings c', "
                       "['content', 'x'.repeat(129 << 20), 'more', 'y'.repeat(128 << 20)]]"),
            "request payload too large (more than 256 MiB)");
}

TEST_F(Wire, RepliesArePlainValuesUnlessTheyNeedABody) {
  struct Case {
    platform::Answer answer;
    const char* expected_json;  // the reply value as JSON text
  };
  platform::Answer bytes;
  bytes.kind = platform::Answer::Kind::Bytes;
  bytes.bytes = {0, 1, 255};
  platform::Answer text;
  text.kind = platform::Answer::Kind::Text;
  text.text = "t";
  const Case cases[] = {
      {platform::Answer::success("https://x.example/plivet.php"),
       R"("https://x.example/plivet.php")"},
      {platform::Answer::success(nullptr), "null"},
      {platform::Answer::success(3), "3"},
      {platform::Answer::failure("nope"), R"([false,"nope"])"},
      {platform::Answer::success(Json{{"b", 1}, {"a", 2}}),
       R"([true,"{\"a\":2,\"b\":1}","application/json"])"},
      {bytes, R"([true,"AAH/","application/octet-stream"])"},
      {text, R"([true,"t","text/plain"])"},
  };
  for (const Case& c : cases) {
    auto reply = bridge::wire::write_reply(context_.get(), c.answer);
    platform::GCharPtr json(jsc_value_to_json(reply.get(), 0));
    EXPECT_STREQ(json.get(), c.expected_json);
  }
}

}  // namespace
