#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The built-in address of the hosted table editor (a build-time setting).
inline constexpr const char* kBuiltInServerUrl = PLIVET_SERVER_URL;

// Trims Unicode white space from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);

// Where the server address was found.
enum class ServerUrlSource { Environment, ConfigFile, BuiltIn };

struct ServerUrl {
  std::string url;
  ServerUrlSource source = ServerUrlSource::BuiltIn;
};

// The server address: ZENTROVA_SERVER_URL, else "server_url" of
// $HOME/.config/zentrova-plivet/config.json, else the built-in address. Never fails.
ServerUrl resolve_server_url();
std::string get_server_url();

// Where the server address came from, when `uri` is it (WebKit adds the slash of an empty
// path); nothing for another address.
std::optional<ServerUrlSource> source_of_server_address(const std::string& uri);

}  // namespace shell
