#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.h"

namespace bridge {

class Dispatcher;

// The catalogue namespace that holds the program's own commands. It exists only when some
// remote origin is trusted: its commands are written by their bare names.
inline constexpr std::string_view kProgramNamespace = "__plivet__";

// The catalogued commands this program has no handler for, as pages call them ("plugin:<service>|
// <command>"): what other platforms have and features it leaves out. A page granted one is
// answered that the command is not found. Every other catalogued command has a handler.
extern const std::vector<std::string_view> kNotImplemented;

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<std::vector<platform::Json>> scope_allow;
  std::optional<std::vector<platform::Json>> scope_deny;
};

struct Manifest {
  // Permission identifiers of this namespace, or "<namespace>:default" for another one's set.
  std::vector<std::string> default_set;
  std::vector<Permission> permissions;

  const Permission* find(std::string_view identifier) const;
};

using Catalogue = std::map<std::string, Manifest, std::less<>>;

// "allow-" / "deny-" followed by the command with "_" written as "-".
std::string permission_id(std::string_view prefix, std::string_view command);

// The catalogue of the commands `dispatcher` runs, each with its admission, and of those in
// kNotImplemented; with `with_program_manifest` it also holds kProgramNamespace, the
// dispatcher's program commands.
Catalogue build_catalogue(const Dispatcher& dispatcher, bool with_program_manifest);

}  // namespace bridge
