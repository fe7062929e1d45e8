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

// A configuration file that is there but was passed over, and why ("it is larger than 1 MiB").
struct UnusedConfigFile {
  std::string path;
  std::string reason;
};

struct ServerUrl {
  std::string url;
  ServerUrlSource source = ServerUrlSource::BuiltIn;
  std::optional<UnusedConfigFile> unused_config;
};

// The server address: ZENTROVA_SERVER_URL, else "server_url" of
// $HOME/.config/zentrova-plivet/config.json, else the built-in address. Never fails.
ServerUrl resolve_server_url();
std::string get_server_url();

// The server address as resolved, when `uri` is it (WebKit adds the slash of an empty path);
// nothing for another address.
std::optional<ServerUrl> server_address_of(const std::string& uri);
std::optional<ServerUrlSource> source_of_server_address(const std::string& uri);

// Says on standard error that the configuration file was passed over, when it was.
void warn_about_unused_config(const ServerUrl& address);

}  // namespace shell
