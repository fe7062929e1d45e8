#include "platform/payload_json.h"

#include <glib.h>

#include <optional>
#include <string>

namespace platform {

namespace {

class FlatObjectReader {
 public:
  explicit FlatObjectReader(std::string_view text) : at_(text.data()), end_(at_ + text.size()) {}

  // The object, or nothing when the text leaves the shape this reader handles; the general
  // parser then decides, so every text it rejects is still rejected.
  std::optional<Json> read() {
    skip_space();
    if (!take('{')) return std::nullopt;
    Json object = Json::object();
    skip_space();
    if (!take('}')) {
      for (;;) {
        std::string key, value;
        if (!string(key)) return std::nullopt;
        skip_space();
        if (!take(':')) return std::nullopt;
        skip_space();
        if (!string(value)) return std::nullopt;
        // A repeated key keeps its last value, as with the general parser.
        object[std::move(key)] = std::move(value);
        skip_space();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
        skip_space();
      }
    }
    skip_space();
    if (at_ != end_) return std::nullopt;
    return object;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  // A string without \u escapes, unescaped control characters or invalid UTF-8. It is scanned
  // once to be checked and measured, so that a big one is copied out once, without regrowing.
  bool string(std::string& out) {
    if (!take('"')) return false;
    const char* first = at_;
    for (;;) {
      const char* run = at_;
      while (at_ != end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20)
        ++at_;
      // Runs end only at ASCII bytes, so a valid character is never split between two.
      if (at_ > run && !g_utf8_validate_len(run, static_cast<gsize>(at_ - run), nullptr))
        return false;
      if (at_ == end_) return false;
      if (*at_ == '"') break;
      if (*at_ != '\\' || at_ + 1 == end_) return false;
      switch (at_[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          break;
        default:
          return false;
      }
      at_ += 2;
    }
    const char* last = at_++;
    out.reserve(static_cast<size_t>(last - first));
    for (const char* p = first; p != last;) {
      const char* run = p;
      while (p != last && *p != '\\') ++p;
      out.append(run, static_cast<size_t>(p - run));
      if (p == last) break;
      switch (p[1]) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        default:  // '"', '\\' and '/' stand for themselves
          out += p[1];
          break;
      }
      p += 2;
    }
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

Json parse_payload(std::string_view text) {
  if (auto flat = FlatObjectReader(text).read()) return std::move(*flat);
  return Json::parse(text.data(), text.data() + text.size(), nullptr, false);
}

}  // namespace platform
