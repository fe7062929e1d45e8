#pragma once

// The native half of the wire format between the page and the program: the request reader
// (request.cpp) and the reply writer (reply.cpp). The page half, which writes the requests
// and reads the replies, is transport.js beside them; its header comment gives the format.

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "platform/result.h"

namespace bridge::wire {

// What one request may carry. Past these it is refused with an error saying which limit.
// One text, or the bytes, go up to the largest file the program reads, so that any document it
// opens can be saved again; all of a call's texts together to that and room for the argument
// names and a path beside it. JSON text, which the reader turns into a tree many times its
// size, goes to less.
inline constexpr std::size_t kMaxTextBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxPayloadBytes = kMaxTextBytes + (std::size_t{1} << 20);
// Bytes cross as base64 text, four characters for three bytes.
inline constexpr std::size_t kMaxBase64Bytes = (kMaxTextBytes + 2) / 3 * 4;
inline constexpr std::size_t kMaxJsonBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxMembers = std::size_t{1} << 16;
inline constexpr int kMaxDepth = 512;
inline constexpr std::size_t kMaxHeaders = 256;
// The texts a call past one of those limits is refused with.
extern const std::string kTextTooLarge;
extern const std::string kTooLarge;
extern const std::string kTooMuchJson;
extern const std::string kTooMany;
extern const std::string kTooDeep;
// The head holds the command name, which no command has this long.
inline constexpr std::size_t kMaxHeadBytes = std::size_t{64} << 10;

// The fixed fields of a request, read before anything else of it.
struct Head {
  std::string key;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string content_type;
  std::string cmd;
};

// Reads one request in two steps, so that nothing a page sends is converted before its key
// has been checked: the head when made, the payload and headers only when asked. Main thread,
// while WebKit's message value lives (inside the message signal).
class RequestReader {
 public:
  explicit RequestReader(JSCValue* message);

  // Nothing when the request is not one of the bridge's shape.
  const std::optional<Head>& head() const { return head_; }
  // Whether the head was over kMaxHeadBytes; its fixed fields are read, its command name is
  // left empty.
  bool head_too_long() const { return head_too_long_; }
  // The text a page sent ahead in parts under an id (kTextUpload), taken once; or the error
  // the call is answered with.
  using TakeUpload = std::function<platform::Result<std::string>(std::string_view id)>;
  // The arguments, or the error the call is answered with.
  platform::Result<platform::Payload> payload(const TakeUpload& take_upload = {}) const;
  std::vector<std::pair<std::string, std::string>> headers() const;
  // The body when it is a string, as UTF-8 (a part of an upload); nothing otherwise.
  platform::GBytesPtr text_body() const;

 private:
  JSCValue* message_;
  bool bare_head_ = false;  // the request is its head alone: a call without arguments
  bool head_too_long_ = false;
  std::optional<Head> head_;
};

// Splits a head text "<key> <callback> <error> <content type> <command>"; nothing when it is
// not one.
std::optional<Head> parse_head(std::string_view text);

// The deepest nesting of arrays and objects in JSON text (strings skipped), stopping early
// once it passes `limit`.
int json_depth(std::string_view text, int limit);

// The reply value of one answer, in `context`.
platform::GObjectPtr<JSCValue> write_reply(JSCContext* context, const platform::Answer& answer);

// A long text answer crosses in parts of at most kTextPartBytes: each but the last is the
// reply [true, part, kTextPart, id], and the page asks for the next with a request that is a
// head alone, of content type kTextPart and the id for its command; the last is the plain
// string. WebKit makes several copies of a reply as it crosses, each of them wider than the
// UTF-8 text; in parts, they stay small.
inline constexpr std::string_view kTextPart = "application/x-plivet-part";
inline constexpr std::size_t kTextPartBytes = std::size_t{4} << 20;
// The other way, a long string member of a call's arguments goes ahead of the call in parts,
// each the message [head, part] whose head has content type kTextUpload and for its command
// the upload's id and the string's length ("<id> <length>"); the call's [key, value, ...]
// pairs then hold the id, as a number, in the value's place. Long base64 text of bytes goes
// the same way ("<id> <length> base64"), the id then the call's whole body.
inline constexpr std::string_view kTextUpload = "application/x-plivet-upload";
// Decodes base64 text as it comes, part by part, GLib's decoder's `state` and `save` carried
// from one part to the next (both 0 at the start); the same bytes as GLib's decoder gives for
// the whole text. Writes them at `out`, which has room for text.size() / 4 * 3 + 3, and answers
// how many.
std::size_t decode_base64_step(std::string_view text, std::uint8_t* out, int& state,
                               unsigned& save);
// Whether an answer goes in parts.
bool is_long_text(const platform::Answer& answer);
// The end of the part of `text` that starts at `from`: at most kTextPartBytes further, and
// never inside a UTF-8 sequence.
std::size_t text_part_end(std::string_view text, std::size_t from);
platform::GObjectPtr<JSCValue> write_text_part(JSCContext* context, std::string_view part,
                                               std::uint32_t id);
// The last part, a plain string.
platform::GObjectPtr<JSCValue> write_text(JSCContext* context, std::string_view text);

}  // namespace bridge::wire
