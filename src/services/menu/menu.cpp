#include "services/menu/menu.h"

#include <cstdint>

#include "platform/callback.h"

namespace services {

namespace {

ResourceTable& resources(const Call& call) {
  return call.runtime->state<ResourceTable>();
}

// Gives the page its handle on an entry it already made: the rid is looked up from the entry's
// address in the calling window's resources, so no second registration takes place.
Json describe(const Call& call, const std::shared_ptr<MenuEntry>& entry) {
  return Json{{"rid", resources(call).id_of(calling_window(call), entry.get())},
              {"kind", kind_name(entry->kind)},
              {"id", entry->id}};
}

Result<std::shared_ptr<MenuEntry>> entry_arg(const Call& call, std::string_view key) {
  auto rid = call.args.u32(key);
  if (!rid) return rid.failure();
  return menu_entry(call, rid.value());
}

// Reads the `rid` argument and refuses entries that cannot have children, so callers may use
// `children` without testing the kind again.
Result<std::shared_ptr<MenuEntry>> container_arg(const Call& call) {
  auto menu = entry_arg(call, "rid");
  if (!menu) return menu;
  if (!menu.value()->is_container())
    return platform::error("menu item " + menu.value()->id + " holds no items");
  return menu;
}

// A container about to be shown, within the limits of what a menu may show.
Result<std::shared_ptr<MenuEntry>> shown_menu_arg(const Call& call) {
  auto menu = container_arg(call);
  if (!menu) return menu;
  // Checked here so that the page gets the failure as its answer. popup_menu and
  // WindowMenus::build check again, but they can only log a warning and show nothing.
  if (auto fits = check_menu_size(*menu.value()); !fits) return fits.failure();
  return menu;
}

// The window named by the optional `window` label, else the calling one.
Result<platform::WebViewHost*> window_arg(const Call& call) {
  return named_window(call, "window", "window not found");
}

// The entries named by `items` of `args` (an array of resource ids), checked for cycles under
// `into`.
Result<std::vector<std::shared_ptr<MenuEntry>>> items_arg(const Call& call,
                                                          const bridge::Args& args,
                                                          const MenuEntry& into) {
  // Everything is validated before the list is returned, so one bad id fails the whole command and
  // leaves the target menu as it was. The order of the array is kept, and an id given twice yields
  // the same entry twice.
  auto list = args.required("items");
  if (!list) return list.failure();
  const Json& value = *list.value();
  if (!value.is_array()) return args.fail("items", bridge::invalid_type(value, "a sequence"));
  std::vector<std::shared_ptr<MenuEntry>> entries;
  for (const Json& item : value) {
    // Accepts a bare id or [rid, kind] as the page may send it.
    const Json& rid = item.is_array() && !item.empty() ? item[0] : item;
    // Only unsigned numbers pass, whether bare or as the first element of a pair: 7 and [7,
    // "Check"] both name entry 7, and the kind in the pair is not read. An empty array falls
    // through as itself and is refused here.
    if (!rid.is_number_unsigned())
      return args.fail("items", bridge::invalid_type(rid, "a resource id"));
    auto entry = menu_entry(call, rid.get<std::uint32_t>());
    if (!entry) return entry.failure();
    // MenuKind::Menu is for the root of a tree; nesting is done with MenuKind::Submenu.
    if (entry.value()->kind == MenuKind::Menu)
      return platform::error("a menu cannot be an item of another menu");
    // Building widgets walks the children recursively, so an entry that already holds `into` must
    // not be placed under it, or that walk would never end.
    if (entry.value()->holds(&into)) return platform::error("a menu cannot contain itself");
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

// Fills a new entry from the page's options, stopping at the first bad one. Earlier fields may
// already be written by then, which does no harm because make_entry registers the entry only after
// this succeeds. Do not call it on an entry that is already shown without handling that partial
// state.
Result<void> apply_options(const Call& call, MenuEntry& entry, const Json& options) {
  // Treats an absent option and an explicit null alike, as not given, so the entry keeps its
  // default for that field.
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
  // A value that is present but not a boolean counts as false here, unlike the text options, which
  // fail on a wrong type.
  if (const Json* enabled = text("enabled"))
    entry.enabled = enabled->is_boolean() && enabled->get<bool>();
  if (const Json* checked = text("checked"))
    entry.checked = checked->is_boolean() && checked->get<bool>();
  if (const Json* accel = text("accelerator")) {
    if (!accel->is_string()) return platform::error("menu item accelerator must be a string");
    // The parsed form is what the widgets use; the page's own spelling is kept beside it. Both
    // must change together, as they do in set_accelerator.
    auto parsed = parse_accelerator(accel->get<std::string>());
    if (!parsed) return parsed.failure();
    entry.accelerator = parsed.value();
    entry.accelerator_text = accel->get<std::string>();
  }
  if (const Json* icon = text("icon")) {
    if (!icon->is_number_unsigned())
      return platform::error("menu item icon must be an image resource id");
    auto image = resources(call).get<Image>(calling_window(call), icon->get<std::uint32_t>());
    if (!image) return image.failure();
    entry.icon = image.value();
  }
  if (entry.kind == MenuKind::Predefined) {
    const Json* item = text("item");
    if (!item) return platform::error("a predefined menu item needs `item`");
    // The item comes either as a name or as an object with a single key that carries data. "Quit"
    // gives the name Quit, while {"About": {"name": "X"}} gives the name About and leaves {"name":
    // "X"} in entry.about for the dialog. Any other shape gives an empty name, and the error then
    // prints the raw JSON instead.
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
  if (const Json* handler = text("handler"); handler && calling_window(call)) {
    entry.handler = PageChannel::from_arg(*handler, *calling_window(call));
    if (!entry.handler) return platform::error("menu item handler must be a channel");
  }
  return {};
}

// Creates an entry, fills it, checks it and only then registers it, so a failure at any step
// leaves nothing behind in the resource table. Answers the pair [rid, id].
Result<Json> make_entry(const Call& call) {
  if (!calling_window(call)) return platform::error("window not found");
  auto kind_text = call.args.string("kind");
  if (!kind_text) return kind_text.failure();
  auto kind = kind_from_name(kind_text.value());
  if (!kind) return platform::error("unknown menu item kind " + kind_text.value());
  auto options = call.args.optional("options");
  if (!options) return options.failure();
  // `none` must be a named object because `given` may refer to it until the end of the function.
  // Options that are missing or not an object count as empty, which still fails for a predefined
  // entry since that needs `item`.
  const Json none = Json::object();
  const Json& given = options.value() && options.value()->is_object() ? *options.value() : none;

  auto entry = std::make_shared<MenuEntry>();
  entry->kind = *kind;
  if (auto applied = apply_options(call, *entry, given); !applied) return applied.failure();
  if (auto items = given.find("items"); items != given.end() && entry->is_container()) {
    // items_arg reads its list from an Args, but here the list sits inside `options`. Wrapping it
    // as {"items": ...} lets new share the parsing and checks that append, prepend and insert use.
    const platform::Payload payload{Json{{"items", *items}}};
    bridge::Args item_args(call.args.command(), payload);
    auto children = items_arg(call, item_args, *entry);
    if (!children) return children.failure();
    entry->children = std::move(children).value();
    if (auto fits = check_menu_size(*entry); !fits) return fits.failure();
  }
  std::uint32_t rid = resources(call).add(*calling_window(call), entry);
  // The fallback id is built from the rid, so it can only be set after registration: an entry
  // registered as 12 without an id becomes "menu-12".
  if (entry->id.empty()) entry->id = "menu-" + std::to_string(rid);
  return Json::array({rid, entry->id});
}

// Makes and registers an entry from fixed arguments inside this code, not from page input. For a
// predefined entry the name must be one that predefined_from_name knows, since the result is
// dereferenced unchecked. The caller must also have made sure that there is a calling window.
std::shared_ptr<MenuEntry> add(const Call& call, MenuKind kind, const char* predefined_or_text,
                               std::vector<std::shared_ptr<MenuEntry>> children = {}) {
  auto entry = std::make_shared<MenuEntry>();
  entry->kind = kind;
  if (kind == MenuKind::Predefined)
    entry->predefined = *predefined_from_name(predefined_or_text);
  else
    entry->text = predefined_or_text;
  entry->children = std::move(children);
  std::uint32_t rid = resources(call).add(*calling_window(call), entry);
  entry->id = "menu-" + std::to_string(rid);
  return entry;
}

// Builds the File, Edit and Help tree from the leaves up, since each parent takes its finished
// children. All 14 entries are registered, so the page can address any of them later. Nothing is
// shown yet, so no refresh is needed.
Result<Json> create_default(const Call& call) {
  if (!calling_window(call)) return platform::error("window not found");
  auto p = [&](const char* name) { return add(call, MenuKind::Predefined, name); };
  auto file = add(call, MenuKind::Submenu, "&File", {p("Quit")});
  auto edit = add(call, MenuKind::Submenu, "&Edit",
                  {p("Undo"), p("Redo"), p("Separator"), p("Cut"), p("Copy"), p("Paste"),
                   p("Separator"), p("SelectAll")});
  auto help = add(call, MenuKind::Submenu, "&Help", {p("About")});
  auto menu = add(call, MenuKind::Menu, "", {file, edit, help});
  return Json::array({resources(call).id_of(calling_window(call), menu.get()), menu->id});
}

void changed(const Call& call) {
  call.runtime->state<WindowMenus>().refresh();
}

// The handler that applies `edit` to the entry `rid` and shows the change.
template <Result<void> (*edit)(const Call&, MenuEntry&)>
Result<Json> editing(const Call& call) {
  auto entry = entry_arg(call, "rid");
  if (!entry) return entry.failure();
  // A failed edit returns before the refresh, so each edit function must validate its argument
  // before it writes to the entry. The setters below follow that order.
  if (auto done = edit(call, *entry.value()); !done) return done.failure();
  changed(call);
  return Json(nullptr);
}

// The handler that answers what `read` says of the entry `rid`.
template <Json (*read)(const MenuEntry&)>
Result<Json> reading(const Call& call) {
  auto entry = entry_arg(call, "rid");
  if (!entry) return entry.failure();
  return read(*entry.value());
}

Result<Json> add_items(const Call& call, std::optional<size_t> at_front_or_position) {
  auto menu = container_arg(call);
  if (!menu) return menu.failure();
  auto items = items_arg(call, call.args, *menu.value());
  if (!items) return items.failure();
  auto& children = menu.value()->children;
  size_t at = at_front_or_position.value_or(children.size());
  if (at > children.size()) at = children.size();
  const auto first = static_cast<std::ptrdiff_t>(at);
  children.insert(children.begin() + first, items.value().begin(), items.value().end());
  // The menu may sit in a shown menu bar, which must stay within the limits too.
  auto fits = check_menu_size(*menu.value());
  if (fits) fits = call.runtime->state<WindowMenus>().check_sizes();
  if (!fits) {
    children.erase(children.begin() + first,
                   children.begin() + first + static_cast<std::ptrdiff_t>(items.value().size()));
    return fits.failure();
  }
  changed(call);
  return Json(nullptr);
}

// Converts the page's position to logical pixels. A "Physical" point is divided by the widget's
// scale factor, so (200, 100) at scale 2 becomes (100, 50); a "Logical" point, or a bare object
// with x and y, is taken as it is. An empty result makes popup_menu open at the pointer.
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

Result<Json> append(const Call& call) {
  return add_items(call, std::nullopt);
}

Result<Json> prepend(const Call& call) {
  return add_items(call, size_t{0});
}

Result<Json> insert(const Call& call) {
  auto position = call.args.u32("position");
  if (!position) return position.failure();
  return add_items(call, size_t{position.value()});
}

Result<Json> remove(const Call& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.failure();
  auto item = entry_arg(call, "item");
  if (!item) return item.failure();
  auto& children = menu.value()->children;
  // Entries are compared by identity, not by id text, and only direct children are searched. If
  // the same entry was added twice, the first occurrence goes and the other stays.
  auto it = std::find(children.begin(), children.end(), item.value());
  if (it == children.end())
    return platform::error("menu item " + item.value()->id + " is not in this menu");
  children.erase(it);
  changed(call);
  return Json(nullptr);
}

Result<Json> remove_at(const Call& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.failure();
  auto position = call.args.u32("position");
  if (!position) return position.failure();
  auto& children = menu.value()->children;
  if (position.value() >= children.size()) return Json(nullptr);
  auto removed = children[position.value()];
  children.erase(children.begin() + position.value());
  changed(call);
  return describe(call, removed);
}

Result<Json> items(const Call& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.failure();
  Json list = Json::array();
  for (const auto& child : menu.value()->children) list.push_back(describe(call, child));
  return list;
}

Result<Json> get(const Call& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.failure();
  auto id = call.args.string("id");
  if (!id) return id.failure();
  auto found = menu.value()->find(id.value());
  return found ? describe(call, found) : Json(nullptr);
}

Result<Json> popup(const Call& call) {
  auto menu = shown_menu_arg(call);
  if (!menu) return menu.failure();
  auto window = window_arg(call);
  if (!window) return window.failure();
  platform::WebViewHost* host = window.value();
  auto at = call.args.optional("at");
  if (!at) return at.failure();
  popup_menu(*menu.value(), menu_target(*call.runtime, *host),
             at.value() ? popup_point(*at.value(), GTK_WIDGET(host->view())) : std::nullopt);
  return Json(nullptr);
}

Result<Json> set_as_window_menu(const Call& call) {
  auto menu = shown_menu_arg(call);
  if (!menu) return menu.failure();
  auto window = window_arg(call);
  if (!window) return window.failure();
  platform::WebViewHost* host = window.value();
  auto previous = call.runtime->state<WindowMenus>().set(*host, menu.value(),
                                                         menu_target(*call.runtime, *host));
  if (!previous) return Json(nullptr);
  return Json::array({resources(call).id_of(calling_window(call), previous.get()), previous->id});
}

Result<Json> set_as_app_menu(const Call&) {
  return not_on_this_platform("an application menu");
}

Result<Json> set_as_help_menu_for_nsapp(const Call&) {
  return not_on_this_platform("a help menu of the application menu");
}

Result<Json> set_as_windows_menu_for_nsapp(const Call&) {
  return not_on_this_platform("a windows menu of the application menu");
}

// A predefined entry without text of its own reports its built-in label. That label is in GTK's
// form, so the underscores marking the mnemonic are stripped. Text set by the page is returned
// exactly as given, with any "&" still in it.
Json text_of(const MenuEntry& e) {
  if (e.kind == MenuKind::Predefined && e.text.empty()) {
    std::string label = predefined_label(e.predefined);
    std::erase(label, '_');
    return Json(label);
  }
  return Json(e.text);
}

Json enabled_of(const MenuEntry& e) {
  return Json(e.enabled);
}

Json checked_of(const MenuEntry& e) {
  return Json(e.checked);
}

Result<void> set_text(const Call& call, MenuEntry& e) {
  auto text = call.args.string("text");
  if (!text) return text.failure();
  e.text = text.value();
  return {};
}

Result<void> set_enabled(const Call& call, MenuEntry& e) {
  auto enabled = call.args.boolean("enabled");
  if (!enabled) return enabled.failure();
  e.enabled = enabled.value();
  return {};
}

Result<void> set_accelerator(const Call& call, MenuEntry& e) {
  auto text = call.args.optional_string("accelerator");
  if (!text) return text.failure();
  // Null or a missing argument removes the entry's own accelerator. A predefined entry then goes
  // back to its built-in one when the widgets are rebuilt, because accelerator_of falls back to
  // it.
  if (!text.value()) {
    e.accelerator.reset();
    e.accelerator_text.clear();
    return {};
  }
  auto parsed = parse_accelerator(*text.value());
  if (!parsed) return parsed.failure();
  e.accelerator = parsed.value();
  e.accelerator_text = *text.value();
  return {};
}

Result<void> set_checked(const Call& call, MenuEntry& e) {
  if (e.kind != MenuKind::Check)
    return platform::error("menu item " + e.id + " is not a check item");
  auto checked = call.args.boolean("checked");
  if (!checked) return checked.failure();
  e.checked = checked.value();
  return {};
}

Result<void> set_icon(const Call& call, MenuEntry& e) {
  if (e.kind != MenuKind::Icon) return platform::error("menu item " + e.id + " has no icon");
  auto icon = call.args.optional("icon");
  if (!icon) return icon.failure();
  // Null or a missing argument takes the icon away; the item is then rebuilt with its label alone.
  if (!icon.value() || icon.value()->is_null()) {
    e.icon.reset();
    return {};
  }
  if (!icon.value()->is_number_unsigned())
    return call.args.fail("icon", bridge::invalid_type(*icon.value(), "an image resource id"));
  auto image = resources(call).get<Image>(calling_window(call), icon.value()->get<std::uint32_t>());
  if (!image) return image.failure();
  e.icon = image.value();
  return {};
}

}  // namespace

Result<std::shared_ptr<MenuEntry>> menu_entry(const Call& call, std::uint32_t rid) {
  return call.runtime->state<ResourceTable>().get<MenuEntry>(calling_window(call), rid);
}

MenuTarget menu_target(bridge::Runtime& app, platform::WebViewHost& host) {
  MenuTarget target;
  target.window = host.window();
  target.view = host.view();
  const char* title = host.window() ? gtk_window_get_title(host.window()) : nullptr;
  target.app_name = title ? title : "";
  bridge::Runtime* owner = &app;
  target.quit = [owner] {
    auto windows = owner->windows();
    for (const auto& window : windows)
      if (window->window()) gtk_window_close(window->window());
  };
  return target;
}

void watch_menus(bridge::Runtime& app, platform::WebViewHost& host) {
  bridge::Runtime* owner = &app;
  platform::WebViewHost* self = &host;  // the behaviour lives in the host
  host.attach({.load_changed = [owner, self](WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) owner->state<WindowMenus>().forget_stale(*self);
  }});
}

// Maps command names to handlers. All of them run on the main thread because GTK may only be used
// there, and the entries and WindowMenus are shared without locks.
bridge::Service make_menu_service() {
  return {"menu",
          {
              {"new", RunsOn::MainThread, make_entry},
              {"create_default", RunsOn::MainThread, create_default},
              {"append", RunsOn::MainThread, append},
              {"prepend", RunsOn::MainThread, prepend},
              {"insert", RunsOn::MainThread, insert},
              {"remove", RunsOn::MainThread, remove},
              {"remove_at", RunsOn::MainThread, remove_at},
              {"items", RunsOn::MainThread, items},
              {"get", RunsOn::MainThread, get},
              {"popup", RunsOn::MainThread, popup},
              {"set_as_window_menu", RunsOn::MainThread, set_as_window_menu},
              {"set_as_app_menu", RunsOn::MainThread, set_as_app_menu},
              {"set_as_help_menu_for_nsapp", RunsOn::MainThread, set_as_help_menu_for_nsapp},
              {"set_as_windows_menu_for_nsapp", RunsOn::MainThread, set_as_windows_menu_for_nsapp},
              {"text", RunsOn::MainThread, reading<text_of>},
              {"set_text", RunsOn::MainThread, editing<set_text>},
              {"is_enabled", RunsOn::MainThread, reading<enabled_of>},
              {"set_enabled", RunsOn::MainThread, editing<set_enabled>},
              {"set_accelerator", RunsOn::MainThread, editing<set_accelerator>},
              {"is_checked", RunsOn::MainThread, reading<checked_of>},
              {"set_checked", RunsOn::MainThread, editing<set_checked>},
              {"set_icon", RunsOn::MainThread, editing<set_icon>},
          }};
}

}  // namespace services
