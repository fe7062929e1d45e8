#include "bridge/access/catalogue.h"

#include <algorithm>

namespace bridge {

const std::vector<std::string_view> kProgramCommands = {
    "get_server_url", "open_from_arg",  "read_text_file",         "write_text_file",
    "list_dir",       "dir_exists",     "associate_files",        "pick_directory",
    "pick_open_path", "pick_save_path", "document_follows_crash",
};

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

// One namespace: every command gets an allow/deny pair; the default set lists the commands
// whose allow permission it holds, then any further set entries verbatim.
struct NamespaceData {
  std::string_view name;
  Names commands;
  Names default_commands;
  Names default_extra;
};

const Names kMenu = {"new",
                     "append",
                     "prepend",
                     "insert",
                     "remove",
                     "remove_at",
                     "items",
                     "get",
                     "popup",
                     "create_default",
                     "set_as_app_menu",
                     "set_as_window_menu",
                     "text",
                     "set_text",
                     "is_enabled",
                     "set_enabled",
                     "set_accelerator",
                     "set_as_windows_menu_for_nsapp",
                     "set_as_help_menu_for_nsapp",
                     "is_checked",
                     "set_checked",
                     "set_icon"};

const Names kPath = {"resolve_directory", "resolve", "normalize", "join",
                     "dirname",           "extname", "basename",  "is_absolute"};

const Names kTray = {"new",
                     "get_by_id",
                     "remove_by_id",
                     "set_icon",
                     "set_menu",
                     "set_tooltip",
                     "set_title",
                     "set_visible",
                     "set_temp_dir_path",
                     "set_icon_as_template",
                     "set_icon_with_as_template",
                     "set_show_menu_on_left_click"};

const std::vector<NamespaceData>& namespaces() {
  static const std::vector<NamespaceData> data = {
      {"core",
       {},
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "supports_multiple_windows", "plivet_version", "version"},
       {"version", "name", "plivet_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"},
       {}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"listen", "unlisten", "emit", "emit_to"},
       {}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"},
       {}},
      {"core:menu", kMenu, kMenu, {}},
      {"core:path", kPath, kPath, {}},
      {"core:resources", {"close"}, {"close"}, {}},
      {"core:tray", kTray, kTray, {}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
        "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {}},
      {"core:window",
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "activity_name",
        "scene_identifier",   "internal_toggle_maximize"},
       {}},
      {"dialog", {"message", "open", "save"}, {"message", "save", "open"}, {}},
      {"opener",
       {"open_path", "open_url", "reveal_item_in_dir"},
       {"open_url", "reveal_item_in_dir"},
       {"allow-default-urls"}},
  };
  return data;
}

// Permissions that the allow/deny rule does not produce.
struct ExtraPermission {
  std::string_view ns;
  std::string_view identifier;
  Names allow;
  Names deny;
  Names scope_urls;  // each becomes an allowed scope entry {"url": ...}
};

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

Manifest manifest_for(const NamespaceData& data) {
  Manifest manifest;
  for (std::string_view command : data.commands) {
    manifest.permissions.push_back({permission_id("allow-", command), {std::string(command)}, {}});
    manifest.permissions.push_back({permission_id("deny-", command), {}, {std::string(command)}});
  }
  for (std::string_view command : data.default_commands)
    manifest.default_set.push_back(permission_id("allow-", command));
  for (std::string_view entry : data.default_extra) manifest.default_set.emplace_back(entry);
  return manifest;
}

}  // namespace

const Permission* Manifest::find(std::string_view identifier) const {
  auto it = std::find_if(permissions.begin(), permissions.end(),
                         [&](const Permission& p) { return p.identifier == identifier; });
  return it == permissions.end() ? nullptr : &*it;
}

std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

Catalogue build_catalogue(bool with_program_manifest) {
  Catalogue catalogue;
  for (const NamespaceData& data : namespaces()) catalogue.emplace(data.name, manifest_for(data));
  for (const ExtraPermission& extra : extra_permissions()) {
    Permission permission{std::string(extra.identifier), strings(extra.allow), strings(extra.deny)};
    if (!extra.scope_urls.empty()) {
      permission.scope_allow.emplace();
      for (std::string_view url : extra.scope_urls)
        permission.scope_allow->push_back(platform::Json{{"url", url}});
    }
    catalogue.at(std::string(extra.ns)).permissions.push_back(std::move(permission));
  }
  if (with_program_manifest) {
    NamespaceData program{kProgramNamespace, kProgramCommands, kProgramCommands, {}};
    catalogue.emplace(kProgramNamespace, manifest_for(program));
  }
  return catalogue;
}

}  // namespace bridge
