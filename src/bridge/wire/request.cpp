#include <glib.h>

#include <array>
#include <cstdint>
#include <new>

#include "bridge/wire/wire.h"

namespace bridge::wire {

using platform::Bytes;
using platform::GBytesPtr;
using platform::GObjectPtr;
using platform::Json;
using platform::Payload;
using platform::Result;

namespace {

constexpr std::string_view kStringPairs = "application/x-plivet-strings";
constexpr std::string_view kBytes = "application/octet-stream";
// Positions in the message array: [head, body, headers].
enum Slot : guint { kHead, kBody, kHeaders };

std::string too_large(std::size_t limit, std::string_view what) {
  return "request payload too large (more than " + std::to_string(limit >> 20) + " MiB" +
         std::string(what) + ")";
}
constexpr const char* kMalformed = "malformed request payload";

// The getter returns a new reference, so it is adopted. An index the array lacks yields
// JavaScript's undefined, which callers catch with their type checks.
GObjectPtr<JSCValue> slot(JSCValue* array, guint index) {
  return GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, index));
}

// A string's UTF-8 bytes, kept as JavaScriptCore hands them over.
GBytesPtr text_of(JSCValue* value) {
  return GBytesPtr(jsc_value_to_string_as_bytes(value));
}

// The view borrows from `bytes` and must not outlive it. GLib may give a null pointer for empty
// bytes; the empty literal keeps the view's pointer valid.
std::string_view view_of(const GBytesPtr& bytes) {
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return {data ? data : "", size};
}

// The length of an array (a page's sparse array may claim far more than it holds) or of a
// string, in UTF-16 units.
double length_of(JSCValue* array) {
  auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(array, "length"));
  return length ? jsc_value_to_double(length.get()) : 0;
}

// Whether a string is surely more than `limit` bytes of UTF-8, told without copying it out
// of JavaScriptCore: each UTF-16 unit of its length becomes at least one byte.
bool surely_longer(JSCValue* text, std::size_t limit) {
  // A false answer does not prove that the text fits: "é" is one unit but two bytes. Callers
  // therefore measure the copied text again.
  return length_of(text) > static_cast<double>(limit);
}

// Zero stands for a bad id: empty text, a character that is no digit, or a value beyond 32 bits.
// Ten digits cannot overflow the 64-bit sum, so 4294967295 is kept and 4294967296 becomes 0.
std::uint32_t parse_id(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || text.size() > 10) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(value);
}

// [key, value, key, value, ...] as an object of strings; a repeated key keeps its last
// value, as in JSON text.
Result<Payload> read_string_pairs(JSCValue* pairs, const RequestReader::TakeUpload& take_upload) {
  double count = length_of(pairs);
  if (!(count <= 2.0 * kMaxMembers)) return platform::error(kTooMany);
  Json object = Json::object();
  std::size_t total = 0;
  for (guint i = 0; i + 1 < static_cast<guint>(count); i += 2) {
    auto key = slot(pairs, i);
    auto value = slot(pairs, i + 1);
    if (!jsc_value_is_string(key.get())) return platform::error(kMalformed);
    if (jsc_value_is_number(value.get()) && take_upload) {
      GBytesPtr key_text = text_of(key.get());
      GBytesPtr id_text = text_of(value.get());
      auto uploaded = take_upload(view_of(id_text));
      if (!uploaded) return uploaded.failure();
      if (uploaded.value().size() > kMaxTextBytes) return platform::error(kTextTooLarge);
      total += view_of(key_text).size() + uploaded.value().size();
      if (total > kMaxPayloadBytes) return platform::error(kTooLarge);
      object[std::string(view_of(key_text))] = std::move(uploaded).value();
      continue;
    }
    if (!jsc_value_is_string(value.get())) return platform::error(kMalformed);
    if (surely_longer(value.get(), kMaxTextBytes)) return platform::error(kTextTooLarge);
    if (surely_longer(value.get(), kMaxPayloadBytes - total)) return platform::error(kTooLarge);
    GBytesPtr key_text = text_of(key.get());
    GBytesPtr value_text = text_of(value.get());
    std::string_view k = view_of(key_text), v = view_of(value_text);
    if (v.size() > kMaxTextBytes) return platform::error(kTextTooLarge);
    total += k.size() + v.size();
    if (total > kMaxPayloadBytes) return platform::error(kTooLarge);
    object[std::string(k)] = std::string(v);
  }
  return Payload{std::move(object)};
}

// Base64 text to bytes, four characters at a time through a table while the text is plain
// groups (what the page writes), and by GLib's decoder from the first character that is not
// (padding, or anything a page put there itself), which gives the same bytes a character at a
// time.
}  // namespace

std::size_t decode_base64_step(std::string_view text, std::uint8_t* out, int& state,
                               unsigned& save) {
  static constexpr auto kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0xFF);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
      values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
  }();
  std::size_t in = 0, written = 0;
  // Only from the start of a group: a part may end inside one.
  for (; state == 0 && in + 4 <= text.size(); in += 4) {
    std::uint32_t a = kValues[static_cast<unsigned char>(text[in])],
                  b = kValues[static_cast<unsigned char>(text[in + 1])],
                  c = kValues[static_cast<unsigned char>(text[in + 2])],
                  d = kValues[static_cast<unsigned char>(text[in + 3])];
    if ((a | b | c | d) & 0x80) break;
    std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    out[written] = static_cast<std::uint8_t>(group >> 16);
    out[written + 1] = static_cast<std::uint8_t>(group >> 8);
    out[written + 2] = static_cast<std::uint8_t>(group);
    written += 3;
  }
  gint glib_state = state;
  guint glib_save = save;
  written += g_base64_decode_step(text.data() + in, text.size() - in, out + written, &glib_state,
                                  &glib_save);
  state = glib_state;
  save = glib_save;
  return written;
}

namespace {

Bytes decode_base64(std::string_view text) {
  Bytes bytes(text.size() / 4 * 3 + 3);
  int state = 0;
  unsigned save = 0;
  bytes.resize(decode_base64_step(text, bytes.data(), state, save));
  return bytes;
}

Result<Payload> read_bytes(JSCValue* body, const RequestReader::TakeUpload& take_upload) {
  if (jsc_value_is_number(body) && take_upload) {
    GBytesPtr id_text = text_of(body);
    auto uploaded = take_upload(view_of(id_text));
    if (!uploaded) return uploaded.failure();
    // Decoded part by part as it came.
    const std::string& bytes = uploaded.value();
    if (bytes.size() > kMaxTextBytes) return platform::error(kTextTooLarge);
    return Payload{Bytes(bytes.begin(), bytes.end())};
  }
  if (!jsc_value_is_string(body)) return platform::error(kMalformed);
  if (surely_longer(body, kMaxBase64Bytes)) return platform::error(kTextTooLarge);
  GBytesPtr text = text_of(body);
  std::string_view base64 = view_of(text);
  if (base64.size() > kMaxBase64Bytes) return platform::error(kTextTooLarge);
  return Payload{decode_base64(base64)};
}

// Size and depth are checked on the raw text, before the parser builds a tree from it.
Result<Payload> read_json(JSCValue* body) {
  if (!jsc_value_is_string(body)) return platform::error(kMalformed);
  if (surely_longer(body, kMaxJsonBytes)) return platform::error(kTooMuchJson);
  GBytesPtr text = text_of(body);
  std::string_view json = view_of(text);
  if (json.size() > kMaxJsonBytes) return platform::error(kTooMuchJson);
  // The reader itself would take any depth, but writing such a value out again recurses.
  if (json_depth(json, kMaxDepth) > kMaxDepth) return platform::error(kTooDeep);
  // The last argument turns exceptions off: a syntax error, empty text included, gives a discarded
  // value.
  Json parsed = Json::parse(json.begin(), json.end(), nullptr, false);
  if (parsed.is_discarded()) return platform::error(kMalformed);
  return Payload{std::move(parsed)};
}

}  // namespace

const std::string kTextTooLarge = too_large(kMaxTextBytes, "");
const std::string kTooLarge = too_large(kMaxPayloadBytes, "");
const std::string kTooMuchJson = too_large(kMaxJsonBytes, " of JSON text");
const std::string kTooMany =
    "request payload has too many members (more than " + std::to_string(kMaxMembers) + ")";
const std::string kTooDeep =
    "request payload nested too deeply (more than " + std::to_string(kMaxDepth) + " levels)";

// Four blanks end the four fixed fields and the rest is the command, blanks included: "k 7 8
// application/json a b" gives callback 7, error 8 and command "a b". With fewer than four blanks
// there is no head.
std::optional<Head> parse_head(std::string_view rest) {
  std::string_view fields[4];
  for (auto& field : fields) {
    std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
  }
  return Head{std::string(fields[0]), parse_id(fields[1]), parse_id(fields[2]),
              std::string(fields[3]), std::string(rest)};
}

// A plain scan that does not validate: [{"a":"]"}] gives 2, as the bracket in the string is
// skipped. A stray closing bracket can make the count too low, but the parser refuses such text
// afterwards.
int json_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

RequestReader::RequestReader(JSCValue* message) : message_(message) {
  GObjectPtr<JSCValue> head;
  if (jsc_value_is_string(message)) {
    bare_head_ = true;
    // The message belongs to the caller, so this takes a reference of its own where slot() adopts
    // a new one.
    head = GObjectPtr<JSCValue>::ref(message);
  } else if (jsc_value_is_array(message)) {
    head = slot(message, kHead);
  }
  if (!head || !jsc_value_is_string(head.get())) return;
  // As bytes: a C string would end at a NUL the command name holds, and name another command.
  GBytesPtr text = text_of(head.get());
  std::string_view view = view_of(text);
  // An overlong head still carries the key in front: the call is answered with an error
  // once the key has been checked, and its name is never looked up.
  if (view.size() > kMaxHeadBytes) {
    // If the fixed fields do not end within the first 64 KiB, the request has no head at all.
    // Otherwise the name may be cut off, so it is cleared.
    head_ = parse_head(view.substr(0, kMaxHeadBytes));
    if (!head_) return;
    head_->cmd.clear();
    head_too_long_ = true;
    return;
  }
  head_ = parse_head(view);
}

Result<Payload> RequestReader::payload(const TakeUpload& take_upload) const {
  if (!head_) return platform::error("malformed request");
  if (bare_head_) return Payload{Json::object()};
  try {
    auto body = slot(message_, kBody);
    if (!body || jsc_value_is_undefined(body.get())) return Payload{Json::object()};
    if (head_->content_type == kStringPairs && jsc_value_is_array(body.get()))
      return read_string_pairs(body.get(), take_upload);
    if (head_->content_type == kBytes) return read_bytes(body.get(), take_upload);
    return read_json(body.get());
  } catch (const std::bad_alloc&) {
    return platform::error(kTextTooLarge);
  }
}

GBytesPtr RequestReader::text_body() const {
  if (!head_ || bare_head_) return {};
  auto body = slot(message_, kBody);
  if (!body || !jsc_value_is_string(body.get())) return {};
  return text_of(body.get());
}

std::vector<std::pair<std::string, std::string>> RequestReader::headers() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!head_ || bare_head_) return out;
  auto headers = slot(message_, kHeaders);
  if (!headers || !jsc_value_is_array(headers.get())) return out;
  double count = length_of(headers.get());
  // Entries past kMaxHeaders are dropped without an error, and so are entries that are not pairs
  // of strings. The cap also bounds the loop when a sparse array claims a huge length.
  for (guint i = 0; i < count && i < kMaxHeaders; ++i) {
    auto pair = slot(headers.get(), i);
    if (!pair || !jsc_value_is_array(pair.get())) continue;
    auto name = slot(pair.get(), 0);
    auto value = slot(pair.get(), 1);
    if (!jsc_value_is_string(name.get()) || !jsc_value_is_string(value.get())) continue;
    GBytesPtr n = text_of(name.get()), v = text_of(value.get());
    out.emplace_back(std::string(view_of(n)), std::string(view_of(v)));
  }
  return out;
}

}  // namespace bridge::wire
