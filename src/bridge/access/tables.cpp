#include "bridge/access/tables.h"

#include "bridge/dispatcher.h"

#include <algorithm>
#include <set>

#ifndef PLIVET_TRUSTED_ORIGINS
#define PLIVET_TRUSTED_ORIGINS ""
#endif

namespace bridge {

namespace {

constexpr std::string_view kDefaultSet = "default";
constexpr std::string_view kCorePrefix = "core:";

struct CommandSets {
  std::vector<std::string> allow;  // full names, in first-seen order
  std::vector<std::string> deny;
  std::vector<std::pair<std::string, Scope>> scopes;  // namespace -> scope entries
};

void add_unique(std::vector<std::string>& list, std::string name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
}

// Expands "<namespace>:<identifier>" into the commands and scopes of the permissions it names.
// `seen` stops a default set that names itself, directly or not.
platform::Result<void> expand(const Catalogue& catalogue, std::string_view reference,
                              CommandSets& out, std::set<std::string>& seen) {
  // The last colon divides, because a namespace may itself contain one: "core:window:default"
  // gives namespace "core:window" and identifier "default".
  size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos)
    return platform::error("permission " + std::string(reference) + " names no namespace");
  std::string_view ns = reference.substr(0, colon);
  std::string_view id = reference.substr(colon + 1);
  auto manifest = catalogue.find(ns);
  if (manifest == catalogue.end())
    return platform::error("unknown permission namespace " + std::string(ns));
  // Marked before the recursion below, so a cycle comes back here and ends as success. A
  // permission reached twice within one capability likewise adds its scope entries only once.
  if (!seen.insert(std::string(reference)).second) return {};

  if (id == kDefaultSet) {
    for (const std::string& entry : manifest->second.default_set) {
      // An entry without a colon belongs to this namespace: "allow-open" in the set of "dialog"
      // becomes "dialog:allow-open". An entry with a colon is taken whole and may lead into
      // another namespace.
      std::string qualified =
          entry.find(':') == std::string::npos ? std::string(ns) + ":" + entry : entry;
      if (auto r = expand(catalogue, qualified, out, seen); !r) return r;
    }
    return {};
  }
  const Permission* permission = manifest->second.find(id);
  if (!permission) return platform::error("unknown permission " + std::string(reference));
  for (const std::string& command : permission->allow)
    add_unique(out.allow, full_command_name(ns, command));
  for (const std::string& command : permission->deny)
    add_unique(out.deny, full_command_name(ns, command));
  if (permission->scope_allow || permission->scope_deny) {
    Scope scope;
    if (permission->scope_allow) scope.allow = *permission->scope_allow;
    if (permission->scope_deny) scope.deny = *permission->scope_deny;
    out.scopes.emplace_back(std::string(ns), std::move(scope));
  }
  return {};
}

// A local capability with two remote patterns yields three grants, all with the same window and
// web view patterns. A capability with neither yields none.
std::vector<Grant> grants_of(const Capability& capability) {
  std::vector<Grant> grants;
  if (capability.local)
    grants.push_back({OriginKind::Local, {}, capability.windows, capability.webviews, {}});
  for (const std::string& pattern : capability.remote_urls)
    grants.push_back({OriginKind::Remote, pattern, capability.windows, capability.webviews, {}});
  return grants;
}

void append_grants(GrantMap& map, const std::string& name, const std::vector<Grant>& grants) {
  std::vector<Grant>& list = map[name];
  for (const Grant& grant : grants)
    if (std::find(list.begin(), list.end(), grant) == list.end()) list.push_back(grant);
}

// An empty entry between separators is kept, but a trailing separator adds none: "a;;b" gives "a",
// "" and "b", while "a;" gives just "a".
std::vector<std::string> split_origins(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t end = list.find(';');
    out.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

// The prefix includes its colon, so "core:window" with "close" becomes "plugin:window|close",
// while a namespace of plain "core" is left as it is.
std::string full_command_name(std::string_view ns, std::string_view command) {
  if (ns == kProgramNamespace) return std::string(command);
  if (ns.starts_with(kCorePrefix)) ns.remove_prefix(kCorePrefix.size());
  return "plugin:" + std::string(ns) + "|" + std::string(command);
}

platform::Result<ResolvedCommands> resolve_capabilities(
    const Catalogue& catalogue, const std::vector<Capability>& capabilities) {
  ResolvedCommands resolved;
  for (const Capability& capability : capabilities) {
    CommandSets sets;
    // Fresh for each capability: if shared, a permission already expanded for one capability would
    // yield nothing for the next, which would then lose its grants.
    std::set<std::string> seen;
    for (const std::string& reference : capability.permissions)
      if (auto r = expand(catalogue, reference, sets, seen); !r) return r.failure();
    std::vector<Grant> grants = grants_of(capability);
    for (const std::string& name : sets.allow) append_grants(resolved.allowed, name, grants);
    for (const std::string& name : sets.deny) append_grants(resolved.denied, name, grants);
    // The key is the catalogue namespace with any "core:" still on it, unlike in command names.
    // Entries of several capabilities are appended without removing duplicates.
    for (auto& [ns, scope] : sets.scopes) {
      Scope& global = resolved.global_scopes[ns];
      global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
      global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
    }
  }
  resolved.program_manifest = catalogue.contains(kProgramNamespace);
  return resolved;
}

platform::Result<AccessTables> build_access_tables(
    const Dispatcher& dispatcher, const std::vector<std::string>& trusted_origins) {
  Capability main{"main-capability",
                  {std::string(kMainWindow)},
                  {},
                  true,
                  {},
                  {"core:default", "dialog:default", "opener:default"}};
  for (const std::string& entry : trusted_origins) {
    TrustedOriginCheck check = check_trusted_origin(entry);
    if (!check.origin)
      return platform::error("trusted origin '" + entry + "' rejected: " + check.problem);
    main.remote_urls.push_back(entry + "/*");
  }
  // Remote pages reach the program's own commands only through a manifest for them; the
  // local start page then needs (and gets) grants for them too.
  bool program_manifest = !trusted_origins.empty();
  if (program_manifest)
    main.permissions.push_back(std::string(kProgramNamespace) + ":" + std::string(kDefaultSet));

  AccessTables tables{build_catalogue(dispatcher, program_manifest), {std::move(main)}, {}};
  auto resolved = resolve_capabilities(tables.catalogue, tables.capabilities);
  if (!resolved) return resolved.failure();
  tables.resolved = std::move(resolved).value();
  return tables;
}

std::vector<std::string> compiled_trusted_origins() {
  return split_origins(PLIVET_TRUSTED_ORIGINS);
}

platform::Result<AccessTables> program_access_tables(const Dispatcher& dispatcher) {
  return build_access_tables(dispatcher, compiled_trusted_origins());
}

}  // namespace bridge
