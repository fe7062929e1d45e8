#include "shell/settings/server_url.h"

#include <glib.h>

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

// The configuration file is strict JSON: no byte-order mark, no comments, no trailing
// commas, nothing after the document. The JSON reader skips a byte-order mark by default
// and stops at a NUL byte in some inputs, so both are refused here first.
std::optional<std::string> server_url_from_config(const std::string& text) {
  if (!valid_utf8(text)) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string::npos) return std::nullopt;
  // Read through the same character-pointer reader as the bridge's, so that one JSON parser
  // is built into the program, not two.
  const std::string tamed = numbers_within_range(text);
  auto document =
      nlohmann::json::parse(tamed.data(), tamed.data() + tamed.size(), nullptr, false, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  auto it = document.find("server_url");
  if (it == document.end() || !it->is_string()) return std::nullopt;
  std::string url = trim_unicode_space(it->get<std::string>());
  if (url.empty()) return std::nullopt;
  return url;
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
  // Only a regular file is read: opening a pipe or a device could block the window forever.
  auto text = files::read_regular_file(path, kMaxConfigBytes, files::Links::Follow);
  if (!text) return built_in;
  std::optional<std::string> url = server_url_from_config(text.value());
  if (!url) return built_in;
  return {std::move(*url), ServerUrlSource::ConfigFile};
}

std::string get_server_url() {
  return resolve_server_url().url;
}

std::optional<ServerUrlSource> source_of_server_address(const std::string& uri) {
  ServerUrl server = resolve_server_url();
  if (uri == server.url || uri == server.url + "/") return server.source;
  return std::nullopt;
}

}  // namespace shell
