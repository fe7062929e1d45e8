/*
 * Decides whether a page may run a command, from tables of denials and grants. judge_call first
 * settles whether the tables apply at all; resolve_access then collects the grants that fit the
 * page's origin and its window or webview label. A denial beats every grant, and a command without
 * an entry gets none. These free functions work on a table passed in, while AccessAuthority runs
 * them on its own table under its mutex and returns copies that outlast the lock.
 */
#include "bridge/access/authority.h"

#include <glib.h>

#include <algorithm>

namespace bridge {

namespace {

constexpr std::string_view kServicePrefix = "plugin:";
constexpr std::string_view kAnyPath = "/*";
constexpr std::string_view kCoreNamespacePrefix = "core:";

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
  // GLib needs a terminated string, which a view does not promise, hence the copy. "main-*"
  // matches "main-2" but not "main"; an empty pattern list matches no label.
  std::string text(label);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return g_pattern_match_simple(pattern.c_str(), text.c_str());
  });
}

bool origin_matches(const Grant& grant, const Origin& origin) {
  // The kinds must be equal, so a remote grant never serves a local page, nor a local grant a
  // remote one. Only remote grants have their URL pattern read.
  if (grant.origin != origin.kind) return false;
  return grant.origin == OriginKind::Local || url_pattern_matches(grant.url_pattern, origin.url);
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_service_command(
    std::string_view name) {
  if (!name.starts_with(kServicePrefix)) return std::nullopt;
  name.remove_prefix(kServicePrefix.size());
  size_t bar = name.find('|');
  // "plugin:fs|read" gives "fs" and "read", and "plugin:fs" gives "fs" with an empty command. Both
  // views point into the caller's text, which must outlive them.
  if (bar == std::string_view::npos) return std::pair{name, std::string_view{}};
  return std::pair{name.substr(0, bar), name.substr(bar + 1)};
}

bool url_pattern_matches(std::string_view pattern, std::string_view page_url) {
  // Compared as parsed origins, never as text: a prefix test would also admit
  // "https://app.example.com.evil.net" for "https://app.example.com".
  if (!pattern.ends_with(kAnyPath)) return false;
  pattern.remove_suffix(kAnyPath.size());
  std::optional<UrlOrigin> wanted = url_origin(pattern);
  std::optional<UrlOrigin> page = url_origin(page_url);
  // Both sides must parse, or two unreadable URLs would compare as equal empty values.
  return wanted && page && *wanted == *page;
}

std::optional<std::vector<Grant>> resolve_access(const ResolvedCommands& table,
                                                 std::string_view full_command,
                                                 std::string_view window_label,
                                                 std::string_view webview_label,
                                                 const Origin& origin) {
  // A denial goes by the command name alone, whatever the window, label or origin.
  if (table.denied.contains(full_command)) return std::nullopt;
  auto allowed = table.allowed.find(full_command);
  if (allowed == table.allowed.end()) return std::nullopt;
  std::vector<Grant> grants;
  for (const Grant& grant : allowed->second) {
    if (!origin_matches(grant, origin)) continue;
    // One matching label is enough, the webview's or the window's, but the origin has to fit as
    // well.
    if (any_glob_matches(grant.webview_patterns, webview_label) ||
        any_glob_matches(grant.window_patterns, window_label))
      grants.push_back(grant);
  }
  // No fitting grant is reported as nothing, so a caller that gets a list can count on at least
  // one entry.
  if (grants.empty()) return std::nullopt;
  return grants;
}

Verdict judge_call(const ResolvedCommands& table, std::string_view command,
                   std::string_view window_label, std::string_view webview_label,
                   const Origin& origin) {
  bool service_command = command.starts_with(kServicePrefix);
  // Without a manifest, a plain "greet" is unchecked from a local page but checked from a remote
  // one; "plugin:fs|read" is checked from both.
  bool checked = service_command || table.program_manifest || origin.kind == OriginKind::Remote;
  // The program's own commands from a local page run without a look at the tables, unless
  // a manifest for them exists.
  if (!checked) return {Verdict::Kind::Unchecked, {}, {}};
  auto grants = resolve_access(table, command, window_label, webview_label, origin);
  // This command is admitted even when the tables deny it or have no entry for it. Its grant list
  // may then be empty, so here admission does not imply a grant.
  if (command == kChannelFetchCommand)
    return {Verdict::Kind::Admitted, grants.value_or(std::vector<Grant>{}), {}};
  if (grants) return {Verdict::Kind::Admitted, std::move(*grants), {}};
  return {Verdict::Kind::Refused, {}, "Command " + std::string(command) + " not allowed by ACL"};
}

platform::Result<std::shared_ptr<AccessAuthority>> AccessAuthority::for_program() {
  auto tables = program_access_tables();
  if (!tables) return platform::error(tables.error());
  return std::make_shared<AccessAuthority>(std::move(tables).value().resolved);
}

std::optional<std::vector<Grant>> AccessAuthority::resolve(std::string_view full_command,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const Origin& origin) const {
  std::lock_guard lock(mutex_);
  return resolve_access(table_, full_command, window_label, webview_label, origin);
}

Verdict AccessAuthority::judge(std::string_view command, std::string_view window_label,
                               std::string_view webview_label, const Origin& origin) const {
  std::lock_guard lock(mutex_);
  // Goes to the free function because calling resolve from here would lock `mutex_` a second time.
  return judge_call(table_, command, window_label, webview_label, origin);
}

bool AccessAuthority::program_manifest() const {
  std::lock_guard lock(mutex_);
  return table_.program_manifest;
}

Scope AccessAuthority::global_scope(std::string_view ns) const {
  std::lock_guard lock(mutex_);
  auto it = table_.global_scopes.find(ns);
  // The name as given wins: "fs" is looked up first and "core:fs" only if that is missing. When
  // neither exists the caller gets an empty Scope, not an error.
  if (it == table_.global_scopes.end())
    it = table_.global_scopes.find(std::string(kCoreNamespacePrefix) + std::string(ns));
  return it == table_.global_scopes.end() ? Scope{} : it->second;
}

}  // namespace bridge
