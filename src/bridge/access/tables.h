#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access/catalogue.h"
#include "bridge/access/origin.h"
#include "platform/ipc.h"
#include "platform/result.h"

namespace bridge {

// The label of the program's one window, the window its grants name.
inline constexpr std::string_view kMainWindow = "main";

// One way in which a call may be admitted.
struct Grant {
  OriginKind origin = OriginKind::Local;
  std::string url_pattern;  // remote grants: "scheme://host[:port]/*"
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::size_t> scope_id;
  bool operator==(const Grant&) const = default;
};

struct Scope {
  std::vector<platform::Json> allow;
  std::vector<platform::Json> deny;
};

using GrantMap = std::map<std::string, std::vector<Grant>, std::less<>>;

struct ResolvedCommands {
  GrantMap allowed;  // full command name -> grants
  GrantMap denied;
  bool program_manifest = false;
  std::map<std::size_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;  // by catalogue namespace
};

// A set of pages and windows and the permissions it grants them.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote_urls;  // URL patterns
  std::vector<std::string> permissions;  // "<namespace>:<permission or set>"
};

struct AccessTables {
  Catalogue catalogue;
  std::vector<Capability> capabilities;
  ResolvedCommands resolved;
};

// The full name a page calls a catalogue command by: "plugin:" + namespace without "core:" +
// "|" + command, or the bare name for the program's own commands.
std::string full_command_name(std::string_view ns, std::string_view command);

// Resolves capabilities against a catalogue. Fails on a reference to an unknown permission.
platform::Result<ResolvedCommands> resolve_capabilities(
    const Catalogue& catalogue, const std::vector<Capability>& capabilities);

// The tables of the commands `dispatcher` runs, admitting besides the start page each origin of
// `trusted_origins` (bare "scheme://host[:port]" entries). Fails on an entry that is not a
// trusted origin.
platform::Result<AccessTables> build_access_tables(const Dispatcher& dispatcher,
                                                   const std::vector<std::string>& trusted_origins);

// The trusted origins compiled into the program.
std::vector<std::string> compiled_trusted_origins();

// The tables built from the compiled-in trusted origins.
platform::Result<AccessTables> program_access_tables(const Dispatcher& dispatcher);

}  // namespace bridge
