// Long text answers in parts: where the parts end, and the parts a window's document takes.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "bridge/wire/long_texts.h"
#include "bridge/wire/wire.h"

namespace {

using bridge::wire::kTextPartBytes;
using platform::GObjectPtr;
using platform::Json;

TEST(TextParts, EndBeforeACharacterTheLimitWouldCut) {
  struct Case {
    const char* name;
    std::string character;  // written to start one byte before the limit
    std::size_t end;
  };
  const Case cases[] = {
      {"one byte", "a", kTextPartBytes},
      {"two bytes", "\xC3\xA9", kTextPartBytes - 1},
      {"three bytes", "\xE2\x82\xAC", kTextPartBytes - 1},
      {"four bytes", "\xF0\x9F\x98\x80", kTextPartBytes - 1},
  };
  for (const Case& c : cases) {
    std::string text(kTextPartBytes - 1, 'x');
    text += c.character + "tail";
    EXPECT_EQ(bridge::wire::text_part_end(text, 0), c.end) << c.name;
  }
  // The last part is whatever is left, however short.
  std::string text(kTextPartBytes + 10, 'x');
  EXPECT_EQ(bridge::wire::text_part_end(text, 10), text.size());
  EXPECT_EQ(bridge::wire::text_part_end(text, 9), kTextPartBytes + 9);
}

class LongTextsTest : public ::testing::Test {
 protected:
  Json json_of(const GObjectPtr<JSCValue>& value) {
    platform::GCharPtr text(jsc_value_to_json(value.get(), 0));
    return Json::parse(text.get());
  }
  // One context for the whole run, as WebKit keeps one for its messages: tearing a virtual
  // machine down is the engine's business at exit, not the tests'.
  static JSCContext* shared_context() {
    static JSCContext* context = jsc_context_new();
    return context;
  }
  GObjectPtr<JSCContext> context_ = GObjectPtr<JSCContext>::ref(shared_context());
  bridge::wire::LongTexts texts_;
  const int window_ = 0, other_window_ = 0;
};

TEST_F(LongTextsTest, TextComesBackWholeInPartsToItsDocumentOnly) {
  std::string text;
  while (text.size() < 2 * kTextPartBytes + 12345) text += "ligne \xE2\x82\xAC \xF0\x9F\x98\x80\n";
  Json reply = json_of(texts_.start(context_.get(), &window_, 7, platform::Answer::success(text)));
  std::string joined;
  int parts = 0;
  while (reply.is_array()) {
    ASSERT_EQ(reply.size(), 4u) << reply.dump().substr(0, 200);
    EXPECT_EQ(reply[0], true);
    EXPECT_EQ(reply[2], bridge::wire::kTextPart);
    const std::string id = reply[3];
    joined += reply[1].get<std::string>();
    ++parts;
    // Another document of the window, or another window, gets nothing of it.
    EXPECT_EQ(json_of(texts_.next(context_.get(), &window_, 8, id))[0], false);
    EXPECT_EQ(json_of(texts_.next(context_.get(), &other_window_, 7, id))[0], false);
    reply = json_of(texts_.next(context_.get(), &window_, 7, id));
  }
  joined += reply.get<std::string>();
  EXPECT_EQ(parts, 2);
  EXPECT_TRUE(joined == text);
}

TEST_F(LongTextsTest, TextsOfAWindowGoWithIt) {
  Json first =
      json_of(texts_.start(context_.get(), &window_, 1,
                           platform::Answer::success(std::string(kTextPartBytes + 1, 'a'))));
  ASSERT_TRUE(first.is_array());
  texts_.forget(&window_);
  EXPECT_EQ(json_of(texts_.next(context_.get(), &window_, 1, first[3].get<std::string>())),
            Json::parse(R"([false, "the rest of this answer is gone"])"));
}

TEST_F(LongTextsTest, UploadIsTakenWholeOnceByItsDocumentOnly) {
  texts_.append(&window_, 3, "9 12", "première ");
  texts_.append(&window_, 3, "9 12", "part");
  texts_.append(&window_, 3, "10 1", "x");
  EXPECT_FALSE(texts_.take(&window_, 4, "9").ok());
  EXPECT_FALSE(texts_.take(&other_window_, 3, "9").ok());
  auto text = texts_.take(&window_, 3, "9");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), "première part");
  EXPECT_EQ(texts_.take(&window_, 3, "9").error(), "malformed request payload");
  // Another document of the window lets go of what the one before sent.
  texts_.append(&window_, 4, "1 1", "y");
  EXPECT_FALSE(texts_.take(&window_, 3, "10").ok());
}

// Base64 text of bytes is decoded as its parts come, wherever a part ends.
TEST_F(LongTextsTest, BytesSentAheadAreDecodedPartByPart) {
  const struct {
    std::vector<std::string> parts;
    std::string bytes;
  } cases[] = {
      {{"QUJD", "REVG"}, "ABCDEF"},
      {{"QU", "JDRE", "VG"}, "ABCDEF"},
      {{"QUJDRA", "=="}, "ABCD"},
      {{"AAEC", "AwQ="}, std::string("\0\1\2\3\4", 5)},
  };
  int id = 0;
  for (const auto& c : cases) {
    const std::string upload = std::to_string(++id) + " 8 base64";
    for (const std::string& part : c.parts) texts_.append(&window_, 3, upload, part);
    auto taken = texts_.take(&window_, 3, std::to_string(id));
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(taken.value(), c.bytes) << c.parts[0];
  }
}

// However many long answers and uploads a document has under way at once, none is let go.
TEST_F(LongTextsTest, ManyAtOnceAreAllKept) {
  constexpr int kMany = 32;
  std::vector<std::string> ids;
  for (int i = 0; i < kMany; ++i) {
    std::string text(kTextPartBytes + 1, static_cast<char>('a' + i % 26));
    Json reply =
        json_of(texts_.start(context_.get(), &window_, 7, platform::Answer::success(text)));
    ASSERT_TRUE(reply.is_array());
    ids.push_back(reply[3]);
  }
  for (int i = 0; i < kMany; ++i) {
    Json last = json_of(texts_.next(context_.get(), &window_, 7, ids[i]));
    EXPECT_EQ(last, std::string(1, static_cast<char>('a' + i % 26))) << i;
  }
  for (int i = 0; i < kMany; ++i)
    texts_.append(&window_, 7, std::to_string(i + 1) + " 5", "part" + std::to_string(i));
  for (int i = 0; i < kMany; ++i)
    EXPECT_EQ(texts_.take(&window_, 7, std::to_string(i + 1)).value(), "part" + std::to_string(i));
}

TEST_F(LongTextsTest, UploadOverTheLimitIsRefusedFromItsLength) {
  const std::string over = "1 " + std::to_string(bridge::wire::kMaxTextBytes + 1);
  EXPECT_FALSE(texts_.wants(&window_, 3, over));
  texts_.append(&window_, 3, over, "");
  EXPECT_FALSE(texts_.wants(&window_, 3, over));
  EXPECT_EQ(texts_.take(&window_, 3, "1").error(), "request payload too large (more than 256 MiB)");
  const std::string at = "2 " + std::to_string(bridge::wire::kMaxTextBytes);
  EXPECT_TRUE(texts_.wants(&window_, 3, at));
  texts_.append(&window_, 3, at, "x");
  EXPECT_TRUE(texts_.wants(&window_, 3, at));
  EXPECT_EQ(texts_.take(&window_, 3, "2").value(), "x");
  // Base64 text of bytes has the room of the bytes' limit in base64.
  const std::string bytes_at = "3 " + std::to_string(bridge::wire::kMaxBase64Bytes) + " base64";
  const std::string bytes_over =
      "4 " + std::to_string(bridge::wire::kMaxBase64Bytes + 1) + " base64";
  EXPECT_TRUE(texts_.wants(&window_, 3, bytes_at));
  EXPECT_FALSE(texts_.wants(&window_, 3, bytes_over));
}

}  // namespace
