// The native reader and writer of the page wire format, over values of a plain JavaScript
// context built the way WebKit hands a page's message over.
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bridge/wire/wire.h"
#include "support/child_tests.h"
#include "support/process_memory.h"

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

  // The payload as payload_of() gives it, and what reading it added to this process's memory
  // at the peak, in MiB (the message is made before, so its text is not counted).
  std::pair<Json, double> payload_and_cost(const std::string& message) {
    auto value = eval(message);
    const double before = testing_support::resident_memory(getpid()).now;
    testing_support::reset_peak_memory();
    auto payload = RequestReader(value.get()).payload();
    const double added = testing_support::resident_memory(getpid()).peak - before;
    if (!payload) return {payload.error(), added};
    return {payload.value().is_bytes() ? Json::binary(*payload.value().bytes())
                                       : *payload.value().json(),
            added};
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

  // An overlong head keeps its fixed fields, so that the call can be answered, but no name.
  auto overlong = eval("'k3y 9 10 application/json ' + 'c'.repeat(64 << 10)");
  RequestReader too_long(overlong.get());
  ASSERT_TRUE(too_long.head());
  EXPECT_TRUE(too_long.head_too_long());
  EXPECT_EQ(too_long.head()->key, "k3y");
  EXPECT_EQ(too_long.head()->callback, 9u);
  EXPECT_EQ(too_long.head()->cmd, "");
  EXPECT_FALSE(reader.head_too_long());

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

// Bytes come as base64 and leave as GLib's decoder would leave them, however the text ends:
// whole groups, padding, a cut group, or characters the alphabet does not have.
TEST_F(Wire, BytesDecodeAsGLibDecodesThem) {
  std::string long_text;
  for (int i = 0; i < 3000; ++i)
    long_text +=
        "QWxs"
        "IGJ5";
  const std::string texts[] = {
      "",          "AA==",     "AAE=", "AAEC",    "AAECAw==",         "AAECA",    "AA\nEC",
      "AAEC!AwQF", "====AAEC", "-_-_", long_text, long_text + "QQ==", "AAEC AwQF"};
  for (const std::string& text : texts) {
    gsize size = 0;
    platform::GCharPtr text_copy(g_strdup(text.c_str()));
    guchar* decoded = g_base64_decode(text_copy.get(), &size);
    std::vector<std::uint8_t> expected(decoded, decoded + size);
    g_free(decoded);
    Json message = Json::array({"k 1 2 application/octet-stream c", text});
    EXPECT_EQ(payload_of(message.dump()), Json::binary(expected)) << text.substr(0, 40);
  }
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
  // Texts go further: each up to the largest file the program reads, all of them to that and
  // room for the names and a path.
  EXPECT_EQ(payload_of("['k 1 2 application/x-plivet-strings c', "
                       "['content', 'x'.repeat(129 << 20), 'more', 'y'.repeat(128 << 20)]]"),
            "request payload too large (more than 257 MiB)");
  EXPECT_EQ(payload_of("['k 1 2 application/x-plivet-strings c', "
                       "['path', '/'.repeat(4096), 'content', 'x'.repeat(256 << 20) + 'y']]"),
            "request payload too large (more than 256 MiB)");
  Json at_the_cap = payload_of(
      "['k 1 2 application/x-plivet-strings c', "
      "['path', '/'.repeat(4096), 'content', 'x'.repeat(256 << 20)]]");
  ASSERT_TRUE(at_the_cap.is_object()) << at_the_cap.dump().substr(0, 200);
  EXPECT_EQ(at_the_cap["content"].get_ref<const std::string&>().size(), std::size_t{256} << 20);
}

// Run only as a child of the test below, in a process of its own where no memory freed by
// earlier tests can take the copy unseen: reads the message PLIVET_WIRE_MESSAGE and expects
// the refusal PLIVET_WIRE_REFUSAL.
TEST_F(Wire, DISABLED_RefusalCost) {
  const char* message = std::getenv("PLIVET_WIRE_MESSAGE");
  const char* refusal = std::getenv("PLIVET_WIRE_REFUSAL");
  ASSERT_TRUE(message && refusal);
  auto [answer, added_mib] = payload_and_cost(message);
  EXPECT_EQ(answer, refusal);
  EXPECT_LT(added_mib, 16) << "the text was copied before it was refused";
}

// A text past its limit is refused from its length, before it is copied out of the engine: the
// biggest text a page can send never costs the program a second copy of it.
TEST(WireCost, OversizedTextsAreRefusedWithoutACopy) {
  struct Case {
    const char* what;
    std::string message;
    std::string refusal;
  };
  const Case cases[] = {
      {"a text argument",
       "['k 1 2 application/x-plivet-strings c', ['content', 'x'.repeat(257 << 20)]]",
       "request payload too large (more than 256 MiB)"},
      {"arguments as JSON text",
       "['k 1 2 application/json c', '{\"content\": \"' + 'x'.repeat(65 << 20) + '\"}']",
       "request payload too large (more than 64 MiB of JSON text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = testing_support::run_child_tests(
        "Wire.DISABLED_RefusalCost", {},
        {"PLIVET_WIRE_MESSAGE=" + c.message, "PLIVET_WIRE_REFUSAL=" + c.refusal});
    EXPECT_TRUE(child.passed) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
  }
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
