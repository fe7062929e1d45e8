#include "services/menu/menu.h"

#include <cstdint>

#include "platform/callback.h"

namespace services {

namespace {

ResourceTable& resources(const Call& call) {
  return call.app().state<ResourceTable>();
}

Json describe(const Call& call, const std::shared_ptr<MenuEntry>& entry) {
  return Json{{"rid", resources(call).id_of(call.host, entry.get())},
              {"kind", kind_name(entry->kind)},
              {"id", entry->id}};
}

Result<std::shared_ptr<MenuEntry>> entry_arg(const Call& call, std::string_view key) {
  auto rid = u32_arg(call.args, key);
  if (!rid) return platform::error(rid.error());
  return menu_entry(call, rid.value());
}

Result<std::shared_ptr<MenuEntry>> container_arg(const Call& call) {
  auto menu = entry_arg(call, "rid");
  if (!menu) return menu;
  if (!menu.value()->is_container())
    return platform::error("menu item " + menu.value()->id + " holds no items");
  return menu;
}

// The window named by the optional `window` label, else the calling one.
Result<platform::WebViewHost*> window_arg(Call& call) {
  auto label = call.args.optional_string("window");
  if (!label) return platform::error(label.error());
  platform::WebViewHost* host = label.value() ? call.app().window(*label.value()) : call.host;
  if (!host || !host->window()) return platform::error("window not found");
  return host;
}

// The entries named by `items` (an array of resource ids), checked for cycles under `into`.
Result<std::vector<std::shared_ptr<MenuEntry>>> items_arg(const Call& call, const MenuEntry& into) {
  auto list = call.args.required("items");
  if (!list) return platform::error(list.error());
  const Json& value = *list.value();
  if (!value.is_array()) return call.args.fail("items", bridge::invalid_type(value, "a sequence"));
  std::vector<std::shared_ptr<MenuEntry>> entries;
  for (const Json& item : value) {
    // Accepts a bare id or [rid, kind] as the page may send it.
    const Json& rid = item.is_array() && !item.empty() ? item[0] : item;
    if (!rid.is_number_unsigned())
      return call.args.fail("items", bridge::invalid_type(rid, "a resource id"));
    auto entry = menu_entry(call, rid.get<std::uint32_t>());
    if (!entry) return platform::error(entry.error());
    if (entry.value()->kind == MenuKind::Menu)
      return platform::error("a menu cannot be an item of another menu");
    if (entry.value()->holds(&into)) return platform::error("a menu cannot contain itself");
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

Result<void> apply_options(Call& call, MenuEntry& entry, const Json& options) {
  auto text = [&](const char* key) -> const Json* {
    auto it = options.find(key);
    return it == options.end() || it->is_null() ? nullptr : &*it;
  };
  if (const Json* id = text("id")) {
    if (!id->is_string()) return platform::error("menu item id must be a string");
    entry.id = id->get<std::string>();
  }
  if (const Json* t = text("text")) {
    if (!t->is_string()) return platform::error("menu item text must be a string");
    entry.text = t->get<std::string>();
  }
  if (const Json* enabled = text("enabled"))
    entry.enabled = enabled->is_boolean() && enabled->get<bool>();
  if (const Json* checked = text("checked"))
    entry.checked = checked->is_boolean() && checked->get<bool>();
  if (const Json* accel = text("accelerator")) {
    if (!accel->is_string()) return platform::error("menu item accelerator must be a string");
    auto parsed = parse_accelerator(accel->get<std::string>());
    if (!parsed) return platform::error(parsed.error());
    entry.accelerator = parsed.value();
    entry.accelerator_text = accel->get<std::string>();
  }
  if (const Json* icon = text("icon")) {
    if (!icon->is_number_unsigned())
      return platform::error("menu item icon must be an image resource id");
    auto image = resources(call).get<Image>(call.host, icon->get<std::uint32_t>());
    if (!image) return platform::error(image.error());
    entry.icon = image.value();
  }
  if (entry.kind == MenuKind::Predefined) {
    const Json* item = text("item");
    if (!item) return platform::error("a predefined menu item needs `item`");
    std::string name = item->is_string()                        ? item->get<std::string>()
                       : item->is_object() && item->size() == 1 ? item->begin().key()
                                                                : std::string();
    auto predefined = predefined_from_name(name);
    if (!predefined)
      return platform::error("predefined menu item " + (name.empty() ? item->dump() : name) +
                             " is not available on this platform");
    entry.predefined = *predefined;
    if (item->is_object()) entry.about = item->begin().value();
  }
  if (const Json* handler = text("handler"); handler && call.host) {
    entry.handler = PageChannel::from_arg(*handler, *call.host);
    if (!entry.handler) return platform::error("menu item handler must be a channel");
  }
  return {};
}

Result<Json> make_entry(Call& call) {
  if (!call.host) return platform::error("window not found");
  auto kind_text = call.args.string("kind");
  if (!kind_text) return platform::error(kind_text.error());
  auto kind = kind_from_name(kind_text.value());
  if (!kind) return platform::error("unknown menu item kind " + kind_text.value());
  auto options = call.args.optional("options");
  if (!options) return platform::error(options.error());
  const Json none = Json::object();
  const Json& given = options.value() && options.value()->is_object() ? *options.value() : none;

  auto entry = std::make_shared<MenuEntry>();
  entry->kind = *kind;
  if (auto applied = apply_options(call, *entry, given); !applied)
    return platform::error(applied.error());
  if (auto items = given.find("items"); items != given.end() && entry->is_container()) {
    const platform::Payload payload{Json{{"items", *items}}};
    bridge::Args item_args(std::string(call.command), payload);
    Call inner{call.command, call.call, item_args, call.host};
    auto children = items_arg(inner, *entry);
    if (!children) return platform::error(children.error());
    entry->children = std::move(children).value();
  }
  std::uint32_t rid = resources(call).add(*call.host, entry);
  if (entry->id.empty()) entry->id = "menu-" + std::to_string(rid);
  return Json::array({rid, entry->id});
}

std::shared_ptr<MenuEntry> add(Call& call, MenuKind kind, const char* predefined_or_text,
                               std::vector<std::shared_ptr<MenuEntry>> children = {}) {
  auto entry = std::make_shared<MenuEntry>();
  entry->kind = kind;
  if (kind == MenuKind::Predefined)
    entry->predefined = *predefined_from_name(predefined_or_text);
  else
    entry->text = predefined_or_text;
  entry->children = std::move(children);
  std::uint32_t rid = resources(call).add(*call.host, entry);
  entry->id = "menu-" + std::to_string(rid);
  return entry;
}

Result<Json> create_default(Call& call) {
  if (!call.host) return platform::error("window not found");
  auto p = [&](const char* name) { return add(call, MenuKind::Predefined, name); };
  auto file = add(call, MenuKind::Submenu, "&File", {p("Quit")});
  auto edit = add(call, MenuKind::Submenu, "&Edit",
                  {p("Undo"), p("Redo"), p("Separator"), p("Cut"), p("Copy"), p("Paste"),
                   p("Separator"), p("SelectAll")});
  auto help = add(call, MenuKind::Submenu, "&Help", {p("About")});
  auto menu = add(call, MenuKind::Menu, "", {file, edit, help});
  return Json::array({resources(call).id_of(call.host, menu.get()), menu->id});
}

void changed(Call& call) {
  call.app().state<WindowMenus>().refresh();
}

using Edit = std::function<Result<void>(Call&, MenuEntry&)>;
Handler editing(Edit edit) {
  return [edit](Call& call) -> Result<Json> {
    auto entry = entry_arg(call, "rid");
    if (!entry) return platform::error(entry.error());
    if (auto done = edit(call, *entry.value()); !done) return platform::error(done.error());
    changed(call);
    return Json(nullptr);
  };
}

using Read = std::function<Json(const MenuEntry&)>;
Handler reading(Read read) {
  return [read](Call& call) -> Result<Json> {
    auto entry = entry_arg(call, "rid");
    if (!entry) return platform::error(entry.error());
    return read(*entry.value());
  };
}

Result<Json> add_items(Call& call, std::optional<size_t> at_front_or_position) {
  auto menu = container_arg(call);
  if (!menu) return platform::error(menu.error());
  auto items = items_arg(call, *menu.value());
  if (!items) return platform::error(items.error());
  auto& children = menu.value()->children;
  size_t at = at_front_or_position.value_or(children.size());
  if (at > children.size()) at = children.size();
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), items.value().begin(),
                  items.value().end());
  changed(call);
  return Json(nullptr);
}

std::optional<std::pair<double, double>> popup_point(const Json& at, GtkWidget* widget) {
  if (!at.is_object()) return std::nullopt;
  double scale = widget ? gtk_widget_get_scale_factor(widget) : 1;
  const Json* point = &at;
  if (at.contains("Physical")) {
    point = &at["Physical"];
  } else {
    scale = 1;
    if (at.contains("Logical")) point = &at["Logical"];
  }
  if (!point->is_object() || !(*point)["x"].is_number() || !(*point)["y"].is_number())
    return std::nullopt;
  return std::make_pair((*point)["x"].get<double>() / scale, (*point)["y"].get<double>() / scale);
}

}  // namespace

Result<std::shared_ptr<MenuEntry>> menu_entry(const Call& call, std::uint32_t rid) {
  return call.app().state<ResourceTable>().get<MenuEntry>(call.host, rid);
}

MenuTarget menu_target(bridge::App& app, platform::WebViewHost& host) {
  MenuTarget target;
  target.window = host.window();
  target.view = host.view();
  const char* title = host.window() ? gtk_window_get_title(host.window()) : nullptr;
  target.app_name = title ? title : "";
  bridge::App* owner = &app;
  target.quit = [owner] {
    auto windows = owner->windows();
    for (const auto& window : windows)
      if (window->window()) gtk_window_close(window->window());
  };
  return target;
}

void watch_menus(bridge::App& app, platform::WebViewHost& host) {
  bridge::App* owner = &app;
  std::weak_ptr<platform::WebViewHost> weak = host.shared_from_this();
  platform::connect_signal<void(WebKitWebView*, WebKitLoadEvent)>(
      host.view(), "load-changed", [owner, weak](WebKitWebView*, WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        if (auto self = weak.lock()) owner->state<WindowMenus>().forget_stale(*self);
      });
}

bridge::Service make_menu_service() {
  HandlerTable table = {
      {"new", make_entry},
      {"create_default", create_default},
      {"append", [](Call& call) { return add_items(call, std::nullopt); }},
      {"prepend", [](Call& call) { return add_items(call, size_t{0}); }},
      {"insert",
       [](Call& call) -> Result<Json> {
         auto position = u32_arg(call.args, "position");
         if (!position) return platform::error(position.error());
         return add_items(call, size_t{position.value()});
       }},
      {"remove",
       [](Call& call) -> Result<Json> {
         auto menu = container_arg(call);
         if (!menu) return platform::error(menu.error());
         auto item = entry_arg(call, "item");
         if (!item) return platform::error(item.error());
         auto& children = menu.value()->children;
         auto it = std::find(children.begin(), children.end(), item.value());
         if (it == children.end())
           return platform::error("menu item " + item.value()->id + " is not in this menu");
         children.erase(it);
         changed(call);
         return Json(nullptr);
       }},
      {"remove_at",
       [](Call& call) -> Result<Json> {
         auto menu = container_arg(call);
         if (!menu) return platform::error(menu.error());
         auto position = u32_arg(call.args, "position");
         if (!position) return platform::error(position.error());
         auto& children = menu.value()->children;
         if (position.value() >= children.size()) return Json(nullptr);
         auto removed = children[position.value()];
         children.erase(children.begin() + position.value());
         changed(call);
         return describe(call, removed);
       }},
      {"items",
       [](Call& call) -> Result<Json> {
         auto menu = container_arg(call);
         if (!menu) return platform::error(menu.error());
         Json list = Json::array();
         for (const auto& child : menu.value()->children) list.push_back(describe(call, child));
         return list;
       }},
      {"get",
       [](Call& call) -> Result<Json> {
         auto menu = container_arg(call);
         if (!menu) return platform::error(menu.error());
         auto id = call.args.string("id");
         if (!id) return platform::error(id.error());
         auto found = menu.value()->find(id.value());
         return found ? describe(call, found) : Json(nullptr);
       }},
      {"popup",
       [](Call& call) -> Result<Json> {
         auto menu = container_arg(call);
         if (!menu) return platform::error(menu.error());
         auto window = window_arg(call);
         if (!window) return platform::error(window.error());
         platform::WebViewHost* host = window.value();
         auto at = call.args.optional("at");
         if (!at) return platform::error(at.error());
         popup_menu(*menu.value(), menu_target(call.app(), *host),
                    at.value() ? popup_point(*at.value(), GTK_WIDGET(host->view())) : std::nullopt);
         return Json(nullptr);
       }},
      {"set_as_window_menu",
       [](Call& call) -> Result<Json> {
         auto menu = container_arg(call);
         if (!menu) return platform::error(menu.error());
         auto window = window_arg(call);
         if (!window) return platform::error(window.error());
         platform::WebViewHost* host = window.value();
         auto previous = call.app().state<WindowMenus>().set(*host, menu.value(),
                                                             menu_target(call.app(), *host));
         if (!previous) return Json(nullptr);
         return Json::array({resources(call).id_of(call.host, previous.get()), previous->id});
       }},
      {"set_as_app_menu",
       [](Call&) -> Result<Json> { return not_on_this_platform("an application menu"); }},
      {"set_as_help_menu_for_nsapp",
       [](Call&) -> Result<Json> {
         return not_on_this_platform("a help menu of the application menu");
       }},
      {"set_as_windows_menu_for_nsapp",
       [](Call&) -> Result<Json> {
         return not_on_this_platform("a windows menu of the application menu");
       }},
      {"text", reading([](const MenuEntry& e) {
         if (e.kind == MenuKind::Predefined && e.text.empty()) {
           std::string label = predefined_label(e.predefined);
           std::erase(label, '_');
           return Json(label);
         }
         return Json(e.text);
       })},
      {"set_text", editing([](Call& call, MenuEntry& e) -> Result<void> {
         auto text = call.args.string("text");
         if (!text) return platform::error(text.error());
         e.text = text.value();
         return {};
       })},
      {"is_enabled", reading([](const MenuEntry& e) { return Json(e.enabled); })},
      {"set_enabled", editing([](Call& call, MenuEntry& e) -> Result<void> {
         auto enabled = bool_arg(call.args, "enabled");
         if (!enabled) return platform::error(enabled.error());
         e.enabled = enabled.value();
         return {};
       })},
      {"set_accelerator", editing([](Call& call, MenuEntry& e) -> Result<void> {
         auto text = call.args.optional_string("accelerator");
         if (!text) return platform::error(text.error());
         if (!text.value()) {
           e.accelerator.reset();
           e.accelerator_text.clear();
           return {};
         }
         auto parsed = parse_accelerator(*text.value());
         if (!parsed) return platform::error(parsed.error());
         e.accelerator = parsed.value();
         e.accelerator_text = *text.value();
         return {};
       })},
      {"is_checked", reading([](const MenuEntry& e) { return Json(e.checked); })},
      {"set_checked", editing([](Call& call, MenuEntry& e) -> Result<void> {
         if (e.kind != MenuKind::Check)
           return platform::error("menu item " + e.id + " is not a check item");
         auto checked = bool_arg(call.args, "checked");
         if (!checked) return platform::error(checked.error());
         e.checked = checked.value();
         return {};
       })},
      {"set_icon", editing([](Call& call, MenuEntry& e) -> Result<void> {
         if (e.kind != MenuKind::Icon) return platform::error("menu item " + e.id + " has no icon");
         auto icon = call.args.optional("icon");
         if (!icon) return platform::error(icon.error());
         if (!icon.value() || icon.value()->is_null()) {
           e.icon.reset();
           return {};
         }
         if (!icon.value()->is_number_unsigned())
           return call.args.fail("icon",
                                 bridge::invalid_type(*icon.value(), "an image resource id"));
         auto image = resources(call).get<Image>(call.host, icon.value()->get<std::uint32_t>());
         if (!image) return platform::error(image.error());
         e.icon = image.value();
         return {};
       })},
  };
  return table_service("menu", table);
}

}  // namespace services
