#include "bridge/access/decision.h"

#include <glib.h>

#include <algorithm>

namespace bridge {

namespace {

constexpr std::string_view kAnyPath = "/*";
constexpr std::string_view kCoreNamespacePrefix = "core:";

// An empty pattern list matches nothing. The label is copied because GLib needs a terminated
// string.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  std::string text(label);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return g_pattern_match_simple(pattern.c_str(), text.c_str());
  });
}

// The kinds must agree both ways: a local grant does not cover a remote page, nor a remote grant a
// local one.
bool origin_matches(const Grant& grant, const Origin& origin) {
  if (grant.origin != origin.kind) return false;
  return grant.origin == OriginKind::Local || url_pattern_matches(grant.url_pattern, origin.url);
}

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view page_url) {
  // Compared as parsed origins, never as text: a prefix test would also admit
  // "https://app.example.com.evil.net" for "https://app.example.com".
  if (!pattern.ends_with(kAnyPath)) return false;
  pattern.remove_suffix(kAnyPath.size());
  std::optional<UrlOrigin> wanted = url_origin(pattern);
  std::optional<UrlOrigin> page = url_origin(page_url);
  return wanted && page && *wanted == *page;
}

std::optional<std::vector<Grant>> resolve_access(const ResolvedCommands& table,
                                                 std::string_view full_command,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const Origin& origin) {
  // A denial is tested first and holds for every window and origin, whatever grants exist.
  if (table.denied.contains(full_command)) return std::nullopt;
  auto allowed = table.allowed.find(full_command);
  if (allowed == table.allowed.end()) return std::nullopt;
  std::vector<Grant> grants;
  for (const Grant& grant : allowed->second) {
    if (!origin_matches(grant, origin)) continue;
    if (any_glob_matches(grant.webview_patterns, webview_label) ||
        any_glob_matches(grant.window_patterns, window_label))
      grants.push_back(grant);
  }
  // decide takes a present result as admission, so an empty list must not be returned.
  if (grants.empty()) return std::nullopt;
  return grants;
}

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Verdict decide(const ResolvedCommands& table, const CommandName& name,
               std::string_view window_label, const Origin& origin) {
  bool checked = name.is_service || table.program_manifest || origin.kind == OriginKind::Remote;
  // The program's own commands from a local page run without a look at the tables, unless
  // a manifest for them exists.
  if (!checked) return {Verdict::Kind::Unchecked, {}, {}, {}};
  auto grants = resolve_access(table, name.full, window_label, window_label, origin);
  if (!grants) return {Verdict::Kind::Refused, {}, refusal_text(name.full), {}};
  Scope scope = name.is_service ? global_scope(table, name.service) : Scope{};
  return {Verdict::Kind::Admitted, grants.value_or(std::vector<Grant>{}), {}, std::move(scope)};
}

// Ignores window patterns and the denied list, so true does not mean that a given call would be
// admitted.
bool grants_remote_page(const ResolvedCommands& table, std::string_view page_url) {
  const Origin origin{OriginKind::Remote, std::string(page_url)};
  for (const auto& [name, grants] : table.allowed)
    for (const Grant& grant : grants)
      if (grant.origin == OriginKind::Remote && origin_matches(grant, origin)) return true;
  return false;
}

// The exact name wins; failing that, "window" is retried as "core:window".
Scope global_scope(const ResolvedCommands& table, std::string_view ns) {
  auto it = table.global_scopes.find(ns);
  if (it == table.global_scopes.end())
    it = table.global_scopes.find(std::string(kCoreNamespacePrefix) + std::string(ns));
  return it == table.global_scopes.end() ? Scope{} : it->second;
}

std::shared_ptr<const AccessRules> program_access_rules(
    const Dispatcher& dispatcher, std::vector<std::string> local_schemes,
    std::optional<std::vector<std::string>> trusted_origins) {
  auto tables =
      build_access_tables(dispatcher, trusted_origins.value_or(compiled_trusted_origins()));
  if (!tables) g_error("invalid access tables: %s", tables.error().c_str());
  return std::make_shared<const AccessRules>(
      AccessRules{std::move(tables).value().resolved, std::move(local_schemes)});
}

}  // namespace bridge
