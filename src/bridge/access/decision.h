#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access/origin.h"
#include "bridge/access/tables.h"
#include "bridge/command.h"

namespace bridge {

// Whether a remote grant's URL pattern ("scheme://host[:port]/*") matches `page_url`: the
// same scheme, host and port, any path.
bool url_pattern_matches(std::string_view pattern, std::string_view page_url);

// The grants of `table` that admit the call, or nothing.
std::optional<std::vector<Grant>> resolve_access(const ResolvedCommands& table,
                                                 std::string_view full_command,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const Origin& origin);

// Whether some grant of `table` admits pages of `page_url` (the page of a trusted origin).
bool grants_remote_page(const ResolvedCommands& table, std::string_view page_url);

// The global scope of a catalogue namespace ("opener", "core:window") or of the service a
// "plugin:" name calls ("window" for "core:window"); empty when it has none.
Scope global_scope(const ResolvedCommands& table, std::string_view ns);

// What a page's promise rejects with when the access rules refuse `command`.
std::string refusal_text(std::string_view command);

struct Verdict {
  enum class Kind { Unchecked, Admitted, Refused };
  Kind kind = Kind::Refused;
  std::vector<Grant> grants;  // for an admitted call
  std::string refusal;        // for a refused call: the text the page's promise rejects with
  Scope scope;                // for a call let through: its service's global scope
};

// Decides one page call from what the shell observed: the command, the calling window (each
// window holds one web view of the same label) and the calling page's origin.
Verdict decide(const ResolvedCommands& table, const CommandName& name,
               std::string_view window_label, const Origin& origin);

// What the router applies to every call: the tables, and which pages count as local.
struct AccessRules {
  ResolvedCommands tables;
  std::vector<std::string> local_schemes;  // besides the app scheme at localhost
};

// The program's rules over the commands `dispatcher` runs. Pages of `local_schemes` are local
// too; the trusted origins of the hosted application are those compiled in unless
// `trusted_origins` names others. Stops the program when the tables cannot be built (a build
// defect: the compiled list was checked when configuring).
std::shared_ptr<const AccessRules> program_access_rules(
    const Dispatcher& dispatcher, std::vector<std::string> local_schemes = {},
    std::optional<std::vector<std::string>> trusted_origins = std::nullopt);

}  // namespace bridge
