#include "bridge/access/catalogue.h"

#include "bridge/dispatcher.h"

#include <algorithm>
#include <map>

namespace bridge {

// The names drop the "core:" of their namespace: "app_hide" under "core:app" below is
// "plugin:app|app_hide" here. The list is kept by hand beside namespaces(), so a command added
// there without a handler needs an entry here too. None of these commands is a default command of
// its namespace, so no default set below holds an allow permission for one.
const std::vector<std::string_view> kNotImplemented = {
    "plugin:app|app_hide",
    "plugin:app|app_show",
    "plugin:app|default_window_icon",
    "plugin:app|fetch_data_store_identifiers",
    "plugin:app|remove_data_store",
    "plugin:app|set_app_theme",
    "plugin:app|set_dock_visibility",
    "plugin:webview|clear_all_browsing_data",
    "plugin:webview|create_webview",
    "plugin:webview|create_webview_window",
    "plugin:webview|print",
    "plugin:webview|reparent",
    "plugin:webview|set_webview_auto_resize",
    "plugin:webview|set_webview_background_color",
    "plugin:webview|set_webview_focus",
    "plugin:webview|set_webview_position",
    "plugin:webview|set_webview_size",
    "plugin:webview|set_webview_zoom",
    "plugin:webview|webview_close",
    "plugin:webview|webview_hide",
    "plugin:webview|webview_show",
    "plugin:window|center",
    "plugin:window|close",
    "plugin:window|create",
    "plugin:window|destroy",
    "plugin:window|hide",
    "plugin:window|maximize",
    "plugin:window|minimize",
    "plugin:window|request_user_attention",
    "plugin:window|set_always_on_bottom",
    "plugin:window|set_always_on_top",
    "plugin:window|set_background_color",
    "plugin:window|set_badge_count",
    "plugin:window|set_badge_label",
    "plugin:window|set_closable",
    "plugin:window|set_content_protected",
    "plugin:window|set_cursor_grab",
    "plugin:window|set_cursor_icon",
    "plugin:window|set_cursor_position",
    "plugin:window|set_cursor_visible",
    "plugin:window|set_decorations",
    "plugin:window|set_effects",
    "plugin:window|set_enabled",
    "plugin:window|set_focus",
    "plugin:window|set_focusable",
    "plugin:window|set_fullscreen",
    "plugin:window|set_icon",
    "plugin:window|set_ignore_cursor_events",
    "plugin:window|set_max_size",
    "plugin:window|set_maximizable",
    "plugin:window|set_min_size",
    "plugin:window|set_minimizable",
    "plugin:window|set_overlay_icon",
    "plugin:window|set_position",
    "plugin:window|set_progress_bar",
    "plugin:window|set_resizable",
    "plugin:window|set_shadow",
    "plugin:window|set_simple_fullscreen",
    "plugin:window|set_size",
    "plugin:window|set_size_constraints",
    "plugin:window|set_skip_taskbar",
    "plugin:window|set_theme",
    "plugin:window|set_title",
    "plugin:window|set_title_bar_style",
    "plugin:window|set_visible_on_all_workspaces",
    "plugin:window|show",
    "plugin:window|start_resize_dragging",
    "plugin:window|toggle_maximize",
    "plugin:window|unmaximize",
    "plugin:window|unminimize",
};

namespace {

using Names = std::vector<std::string_view>;

// Entries of a namespace's default set besides its own commands' allow permissions.
const std::map<std::string_view, Names>& default_extras() {
  static const std::map<std::string_view, Names> data = {{"opener", {"allow-default-urls"}}};
  return data;
}

// Permissions that the allow/deny rule does not produce.
struct ExtraPermission {
  // Has to name an entry of namespaces(): build_catalogue looks it up with at(), which throws for
  // an unknown key.
  std::string_view ns;
  std::string_view identifier;
  Names allow;
  Names deny;
  Names scope_urls;  // each becomes an allowed scope entry {"url": ...}
};

// "dialog" has no ask or confirm command: both identifiers stand for "message", so denying either
// names the same command as "deny-message". "allow-default-urls" names no command and only carries
// a URL scope; the command comes from "allow-open-url", beside it in the default set of "opener".
const std::vector<ExtraPermission>& extra_permissions() {
  static const std::vector<ExtraPermission> data = {
      {"dialog", "allow-ask", {"message"}, {}, {}},
      {"dialog", "allow-confirm", {"message"}, {}, {}},
      {"dialog", "deny-ask", {}, {"message"}, {}},
      {"dialog", "deny-confirm", {}, {"message"}, {}},
      {"opener", "allow-default-urls", {}, {}, {"mailto:*", "tel:*", "http://*", "https://*"}},
  };
  return data;
}

std::vector<std::string> strings(const Names& names) {
  return {names.begin(), names.end()};
}

// One namespace's commands, each with an allow/deny pair, and its default set: the allow
// permissions of those admitted by default, then the namespace's further entries.
struct NamespaceRows {
  std::vector<std::string> commands;
  std::vector<std::string> by_default;
};

Manifest manifest_for(std::string_view ns, const NamespaceRows& rows) {
  Manifest manifest;
  for (const std::string& command : rows.commands) {
    manifest.permissions.push_back({permission_id("allow-", command), {command}, {}});
    manifest.permissions.push_back({permission_id("deny-", command), {}, {command}});
  }
  for (const std::string& command : rows.by_default)
    manifest.default_set.push_back(permission_id("allow-", command));
  if (auto extra = default_extras().find(ns); extra != default_extras().end())
    for (std::string_view entry : extra->second) manifest.default_set.emplace_back(entry);
  return manifest;
}

// The namespace a catalogued name that has no handler belongs to: its service's, core unless
// the dispatcher holds that service as one of its own.
std::string namespace_of_unimplemented(const std::map<std::string, NamespaceRows>& rows,
                                       const CommandName& name) {
  return rows.contains(name.service) ? name.service : "core:" + name.service;
}

}  // namespace

// Scans in order, so the first of two equal identifiers wins. The pointer refers into permissions
// and holds only until that vector changes or the manifest goes away. A "<namespace>:default"
// entry of a default set is not a permission, so it gives null here.
const Permission* Manifest::find(std::string_view identifier) const {
  auto it = std::find_if(permissions.begin(), permissions.end(),
                         [&](const Permission& p) { return p.identifier == identifier; });
  return it == permissions.end() ? nullptr : &*it;
}

// "allow-" and "set_icon" give "allow-set-icon". This cannot be undone, since "a_b" and "a-b" give
// the same identifier; the command name has to be read from the permission's allow or deny list
// instead.
std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

Catalogue build_catalogue(const Dispatcher& dispatcher, bool with_program_manifest) {
  std::map<std::string, NamespaceRows> rows;
  for (const Dispatcher::CatalogueRow& row : dispatcher.catalogue_rows()) {
    if (row.ns.empty() && !with_program_manifest) continue;
    NamespaceRows& entry = rows[row.ns.empty() ? std::string(kProgramNamespace) : row.ns];
    entry.commands.push_back(row.command);
    if (row.admission == Admission::Default) entry.by_default.push_back(row.command);
  }
  for (std::string_view name : kNotImplemented) {
    CommandName parsed{std::string(name)};
    rows[namespace_of_unimplemented(rows, parsed)].commands.push_back(parsed.command);
  }

  Catalogue catalogue;
  // "core:default" holds the default sets of the core namespaces.
  Manifest core;
  for (const auto& [ns, entry] : rows) {
    catalogue.emplace(ns, manifest_for(ns, entry));
    if (ns.starts_with("core:")) core.default_set.push_back(ns + ":default");
  }
  catalogue.emplace("core", std::move(core));
  for (const ExtraPermission& extra : extra_permissions()) {
    Permission permission{std::string(extra.identifier), strings(extra.allow), strings(extra.deny)};
    if (!extra.scope_urls.empty()) {
      permission.scope_allow.emplace();
      for (std::string_view url : extra.scope_urls)
        permission.scope_allow->push_back(platform::Json{{"url", url}});
    }
    catalogue.at(std::string(extra.ns)).permissions.push_back(std::move(permission));
  }
  return catalogue;
}

}  // namespace bridge
