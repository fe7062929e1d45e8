#include "shell/settings/server_url.h"

#include <glib.h>
#include <glib/gi18n.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "files/regular_file.h"
#include "platform/gobject_ptr.h"

namespace shell {

namespace {

// Far more than an address and its settings need.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool valid_utf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A JSON number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
  size_t at = 0;
  auto digits = [&] {
    size_t start = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return at > start;
  };
  if (at < token.size() && token[at] == '-') ++at;
  if (at < token.size() && token[at] == '0') {
    ++at;
  } else if (!digits()) {
    return false;
  }
  if (at < token.size() && token[at] == '.' && (++at, !digits())) return false;
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (!digits()) return false;
  }
  return at == token.size();
}

// JSON numbers have no range, but the JSON reader refuses those beyond a double's and with
// them the whole file. Such numbers (outside strings) become 0: the file stays as valid as it
// was, and the address is a string anyway.
std::string numbers_within_range(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        in_string = false;
      ++i;
      continue;
    }
    if (c == '"') in_string = true;
    if (c != '-' && !(c >= '0' && c <= '9')) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_number_char(text[end])) ++end;
    std::string token(text.substr(i, end - i));
    bool beyond = is_json_number(token) && std::isinf(g_ascii_strtod(token.c_str(), nullptr));
    out += beyond ? "0" : token;
    i = end;
  }
  return out;
}

// Where the reader stopped in a document that is not JSON.
class SyntaxError : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    position_ = position;
    // The reader's own words after its "parse error at line …, column …:" head.
    std::string_view what = error.what();
    size_t words = what.find(": ");
    what_ = words == std::string_view::npos ? what : what.substr(words + 2);
    return false;
  }
  std::size_t position() const { return position_; }
  const std::string& what() const { return what_; }

 private:
  std::size_t position_ = 0;
  std::string what_;
};

// "line 2, column 5" of the character at byte `offset` of UTF-8 `text`, counted from 1.
std::string line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  line_start = line_start == std::string_view::npos || offset == 0 ? 0 : line_start + 1;
  const long line =
      1 + std::count(text.begin(), text.begin() + static_cast<long>(line_start), '\n');
  const long column =
      1 + g_utf8_strlen(text.data() + line_start, static_cast<gssize>(offset - line_start));
  platform::GCharPtr where(g_strdup_printf(_("line %ld, column %ld"), line, column));
  return where.get();
}

// The configuration file is strict JSON: no byte-order mark, no comments, no trailing
// commas, nothing after the document. The JSON reader skips a byte-order mark by default
// and stops at a NUL byte in some inputs, so both are refused here first. The error says why
// the file gives no address.
platform::Result<std::string> server_url_from_config(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF"))
    return platform::error(_("it starts with a byte-order mark, which JSON does not allow"));
  if (size_t nul = text.find('\0'); nul != std::string::npos) {
    platform::GCharPtr why(
        g_strdup_printf(_("it holds a NUL byte at %s"), line_and_column(text, nul).c_str()));
    return platform::error(why.get());
  }
  if (!valid_utf8(text)) return platform::error(_("it is not UTF-8 text"));
  // Read through the same character-pointer reader as the bridge's, so that one JSON parser
  // is built into the program, not two.
  const std::string tamed = numbers_within_range(text);
  auto document =
      nlohmann::json::parse(tamed.data(), tamed.data() + tamed.size(), nullptr, false, false);
  if (document.is_discarded()) {
    SyntaxError syntax;
    nlohmann::json::sax_parse(tamed.data(), tamed.data() + tamed.size(), &syntax);
    const std::size_t at = syntax.position() > 0 ? syntax.position() - 1 : 0;
    platform::GCharPtr why(g_strdup_printf(_("it is not strict JSON: at %s, %s"),
                                           line_and_column(tamed, at).c_str(),
                                           syntax.what().c_str()));
    return platform::error(why.get());
  }
  auto it = document.is_object() ? document.find("server_url") : document.end();
  if (it == document.end() || !it->is_string())
    return platform::error(_("it holds no text \"server_url\" in its top-level object"));
  std::string url = trim_unicode_space(it->get<std::string>());
  if (url.empty()) return platform::error(_("its \"server_url\" is empty"));
  return url;
}

// Why a file that is there could not be read, from the reader's error.
std::string unreadable_reason(const std::string& error) {
  if (error.starts_with("file larger than")) {
    platform::GCharPtr why(
        g_strdup_printf(_("it is larger than %zu MiB"), kMaxConfigBytes / (1024 * 1024)));
    return why.get();
  }
  return std::string(_("it cannot be read: ")) + error;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

ServerUrl resolve_server_url() {
  const ServerUrl built_in{kBuiltInServerUrl, ServerUrlSource::BuiltIn};
  if (const char* value = std::getenv("ZENTROVA_SERVER_URL"); value && valid_utf8(value)) {
    std::string url = trim_unicode_space(value);
    if (!url.empty()) return {std::move(url), ServerUrlSource::Environment};
  }
  const char* home = std::getenv("HOME");
  if (!home || !valid_utf8(home)) return built_in;
  std::string path = home;
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += ".config/zentrova-plivet/config.json";
  // No file is no fault: most users never write one.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return built_in;
  // Only a regular file is read: opening a pipe or a device could block the window forever.
  auto text = files::read_regular_file(path, kMaxConfigBytes, files::Links::Follow);
  platform::Result<std::string> url = text ? server_url_from_config(text.value())
                                           : platform::error(unreadable_reason(text.error()));
  if (!url) {
    ServerUrl passed_over = built_in;
    passed_over.unused_config = UnusedConfigFile{std::move(path), url.error()};
    return passed_over;
  }
  return {std::move(url).value(), ServerUrlSource::ConfigFile};
}

std::string get_server_url() {
  return resolve_server_url().url;
}

std::optional<ServerUrl> server_address_of(const std::string& uri) {
  ServerUrl server = resolve_server_url();
  if (uri == server.url || uri == server.url + "/") return server;
  return std::nullopt;
}

std::optional<ServerUrlSource> source_of_server_address(const std::string& uri) {
  auto server = server_address_of(uri);
  if (!server) return std::nullopt;
  return server->source;
}

void warn_about_unused_config(const ServerUrl& address) {
  if (!address.unused_config) return;
  // Only read without ZENTROVA_SERVER_URL: what is used instead is the built-in address.
  g_warning("%s was not used: %s. The address built into the program, %s, is used instead.",
            address.unused_config->path.c_str(), address.unused_config->reason.c_str(),
            address.url.c_str());
}

}  // namespace shell
