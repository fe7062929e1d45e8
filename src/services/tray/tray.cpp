#include "services/tray/tray.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/callback.h"
#include "services/menu/menu.h"
#include "services/tray/indicator_library.h"

namespace services {

using platform::GObjectPtr;

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kNoHost = "no tray host on this desktop";
constexpr const char* kDefaultIcon = "application-x-executable";

// One tray icon with its settings. Everything needed to make the indicator again is stored here,
// so a rebuild needs nothing from the page. The library pointer has to be set before the first
// build.
class TrayIcon : public Resource {
 public:
  const IndicatorLibrary* library = nullptr;
  std::string id;
  std::string indicator_id;
  GObjectPtr<AppIndicator> indicator;
  std::string temp_dir;  // empty: the user's runtime folder
  // The PNG this icon wrote itself, empty while the default icon shows. It is deleted when
  // replaced and on destruction.
  std::string icon_file;
  // The folder last given to the library as its icon search path, kept so that a rebuild can give
  // it again.
  std::string icon_dir;
  std::string icon_name = kDefaultIcon;
  std::string tooltip;
  std::string title;
  bool visible = true;
  // Null when the page set no menu; show_menu then builds an empty one.
  std::shared_ptr<MenuEntry> menu;
  std::shared_ptr<std::function<void()>> menu_listener;
  MenuTarget target;
  std::optional<PageChannel> handler;
  platform::SourceGuard connect_check;
  // Counts rebuilds over the icon's whole life; it is not reset when a menu or picture changes.
  int reconnects = 0;

  ~TrayIcon() override {
    drop_indicator();
    remove_icon_file();
  }

  // Hides the icon before giving up the reference, so it does not depend on this being the last
  // one. Does nothing before the first build.
  void drop_indicator() {
    if (indicator) library->set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    indicator.reset();
  }

  void remove_icon_file() {
    // The path is cleared afterwards, so a second call deletes nothing.
    if (!icon_file.empty()) std::remove(icon_file.c_str());
    icon_file.clear();
  }

  // Makes the library's indicator from what the page has set so far.
  void build_indicator(std::weak_ptr<TrayIcon> self) {
    // A rebuild hides the old indicator first, so the two are not shown side by side.
    drop_indicator();
    indicator = GObjectPtr<AppIndicator>::adopt(library->make(
        indicator_id.c_str(), kDefaultIcon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!title.empty()) library->set_title(indicator.get(), title.c_str());
    if (!icon_dir.empty()) library->set_icon_theme_path(indicator.get(), icon_dir.c_str());
    library->set_icon_full(indicator.get(), icon_name.c_str(), tooltip.c_str());
    platform::connect_signal<void(AppIndicator*, gint, GdkScrollDirection)>(
        indicator.get(), APP_INDICATOR_SIGNAL_SCROLL_EVENT,
        [self](AppIndicator*, gint delta, GdkScrollDirection direction) {
          // The handler holds the tray weakly. The tray owns the indicator that owns this handler,
          // so a strong pointer would form a cycle and the icon would never go away.
          auto tray = self.lock();
          if (!tray || !tray->handler) return;
          // Indexed by GDK's scroll direction values, where 0 is up and 4 is smooth. The cap at 4
          // keeps a larger value inside the array.
          static const char* names[] = {"Up", "Down", "Left", "Right", "Smooth"};
          tray->handler->send(Json{{"type", "Scroll"},
                                   {"id", tray->id},
                                   {"delta", delta},
                                   {"direction", names[std::min<int>(direction, 4)]}});
        });
    show_menu();
    show_visibility();
    // The library can miss a watcher that it hears of before it has its bus connection, and
    // then never registers; an indicator still unconnected after a while is made again.
    connect_check = platform::add_timeout(3000, [weak = std::weak_ptr<TrayIcon>(self)] {
      auto tray = weak.lock();
      if (!tray || !tray->indicator) return;
      // A gboolean is an int, and g_object_get writes one through this pointer, so a C++ bool
      // would be too small.
      gboolean connected = FALSE;
      g_object_get(tray->indicator.get(), "connected", &connected, nullptr);
      // At most three rebuilds, so a desktop that never connects sees four indicators in all.
      // Without a host a new attempt is pointless.
      if (connected || tray->reconnects >= 3 || !tray_host_present()) return;
      ++tray->reconnects;
      tray->build_indicator(weak);
    });
  }

  void show_visibility() {
    library->set_status(indicator.get(),
                        visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  }

  // Name and description travel in one library call, so the current icon name is repeated when
  // only the tooltip changes.
  void show_texts() {
    library->set_title(indicator.get(), title.c_str());
    // The protocol's item as this library serves it has no tooltip of its own; hosts read
    // the icon's description instead.
    library->set_icon_full(indicator.get(), icon_name.c_str(), tooltip.c_str());
  }

  Result<void> show_icon(const std::shared_ptr<Image>& image) {
    // No image means going back to the default icon, whose name needs no file.
    if (!image) {
      remove_icon_file();
      icon_name = kDefaultIcon;
      library->set_icon_full(indicator.get(), icon_name.c_str(), tooltip.c_str());
      return {};
    }
    std::string dir = temp_dir.empty() ? g_get_user_runtime_dir() : temp_dir;
    // Hosts keep icons by name, so every picture gets a name of its own.
    static unsigned counter = 0;
    // The process id separates running instances and the counter separates pictures: the second
    // one in process 4210 ends in "-4210-2".
    std::string name = "plivet-tray-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::string file = dir + "/" + name + ".png";
    // The new file is written before the old one goes, so a failed save leaves the current icon
    // and its file untouched.
    if (auto saved = image->save_png(file); !saved) return saved;
    remove_icon_file();
    icon_file = file;
    icon_dir = dir;
    icon_name = name;
    // The search path goes first, so that the new name can be found when it is set.
    library->set_icon_theme_path(indicator.get(), dir.c_str());
    library->set_icon_full(indicator.get(), icon_name.c_str(), tooltip.c_str());
    return {};
  }

  void show_menu() {
    // The protocol needs a menu to show on a click; an empty one stands in for none.
    MenuEntry empty;
    empty.kind = MenuKind::Menu;
    // The widgets are built afresh from the entries on each call, so calling this again is how
    // changed entries reach the tray.
    GtkWidget* built = build_menu_shell(menu ? *menu : empty, false, target);
    library->set_menu(indicator.get(), GTK_MENU(built));
  }
};

ResourceTable& resources(const Call& call) {
  return call.runtime->state<ResourceTable>();
}

Result<std::shared_ptr<TrayIcon>> tray_arg(const Call& call) {
  auto rid = call.args.u32("rid");
  if (!rid) return rid.failure();
  return resources(call).get<TrayIcon>(calling_window(call), rid.value());
}

Result<std::shared_ptr<Image>> icon_of(const Call& call, const Json* value) {
  // A null pointer inside a successful result means "use the default icon", which is distinct from
  // a failed lookup.
  if (!value || value->is_null()) return std::shared_ptr<Image>();
  if (!value->is_number_unsigned())
    return call.args.fail("icon", bridge::invalid_type(*value, "an image resource id"));
  return resources(call).get<Image>(calling_window(call), value->get<std::uint32_t>());
}

Result<std::shared_ptr<MenuEntry>> menu_of(const Call& call, const Json* value) {
  if (!value || value->is_null()) return std::shared_ptr<MenuEntry>();
  if (!value->is_number_unsigned())
    return call.args.fail("menu", bridge::invalid_type(*value, "a menu resource id"));
  auto menu = menu_entry(call, value->get<std::uint32_t>());
  if (!menu) return menu;
  // A single menu item is also a menu entry, but the tray needs something that can hold items.
  if (!menu.value()->is_container()) return platform::error("a tray icon's menu must be a menu");
  return menu;
}

void set_menu(const Call& call, TrayIcon& tray, std::shared_ptr<MenuEntry> menu) {
  tray.menu = std::move(menu);
  tray.show_menu();
  if (!tray.menu_listener) {
    TrayIcon* self = &tray;
    tray.menu_listener = std::make_shared<std::function<void()>>([self] { self->show_menu(); });
    call.runtime->state<WindowMenus>().add_listener(tray.menu_listener);
  }
}

Result<Json> make_tray(const Call& call) {
  if (!calling_window(call)) return platform::error("window not found");
  if (!tray_host_present()) return platform::error(kNoHost);
  auto options_arg = call.args.optional("options");
  if (!options_arg) return options_arg.failure();
  const Json none = Json::object();
  const Json& options =
      options_arg.value() && options_arg.value()->is_object() ? *options_arg.value() : none;
  auto member = [&](const char* key) -> const Json* {
    auto it = options.find(key);
    return it == options.end() || it->is_null() ? nullptr : &*it;
  };
  auto string_option = [&](const char* key) -> Result<std::string> {
    const Json* value = member(key);
    if (!value) return std::string();
    if (!value->is_string()) return call.args.fail(key, bridge::invalid_type(*value, "a string"));
    return value->get<std::string>();
  };
  auto id = string_option("id");
  auto tooltip = string_option("tooltip");
  auto title = string_option("title");
  auto temp = string_option("tempDirPath");
  for (auto* text : {&id, &tooltip, &title, &temp})
    if (!*text) return platform::error(text->error());
  auto icon = icon_of(call, member("icon"));
  if (!icon) return icon.failure();
  auto menu = menu_of(call, member("menu"));
  if (!menu) return menu.failure();
  if (const Json* left = member("showMenuOnLeftClick");
      left && left->is_boolean() && !left->get<bool>())
    return platform::error("tray icons of this desktop always show their menu on a left click");

  auto library = indicator_library();
  if (!library) return library.failure();

  auto tray = std::make_shared<TrayIcon>();
  tray->library = library.value();
  std::uint32_t rid = resources(call).add(*calling_window(call), tray);
  tray->id = id.value().empty() ? "tray-" + std::to_string(rid) : id.value();
  tray->tooltip = tooltip.value();
  tray->temp_dir = temp.value();
  tray->target = menu_target(*call.runtime, *calling_window(call));
  if (const Json* handler = member("handler"))
    tray->handler = PageChannel::from_arg(*handler, *calling_window(call));
  tray->indicator_id = std::string(g_get_prgname() ? g_get_prgname() : "plivet") + "-" + tray->id;
  tray->title = title.value();
  tray->build_indicator(tray);
  if (auto shown = tray->show_icon(icon.value()); !shown) {
    resources(call).close(calling_window(call), rid);
    return shown.failure();
  }
  set_menu(call, *tray, menu.value());
  return Json::array({rid, tray->id});
}

// Searches only the calling document's icons. If two share an id, the lower resource number wins,
// as the table is ordered by it. `rid` becomes 0 when there is no match.
std::shared_ptr<TrayIcon> by_id(const Call& call, const std::string& id, std::uint32_t* rid) {
  auto [found, tray] = resources(call).find_first<TrayIcon>(
      calling_window(call), [&](const TrayIcon& candidate) { return candidate.id == id; });
  *rid = found;
  return tray;
}

// The handler that applies `edit` to the tray icon `rid`.
template <Result<void> (*edit)(const Call&, TrayIcon&)>
Result<Json> editing(const Call& call) {
  // The edit is a template argument, so each one yields a plain function that fits a command row.
  // A failed lookup skips the edit.
  auto tray = tray_arg(call);
  if (!tray) return tray.failure();
  if (auto done = edit(call, *tray.value()); !done) return done.failure();
  return Json(nullptr);
}

Result<std::optional<std::string>> text_arg(const Call& call, const char* key) {
  return call.args.optional_string(key);
}

Result<Json> get_by_id(const Call& call) {
  auto id = call.args.string("id");
  if (!id) return id.failure();
  std::uint32_t rid = 0;
  // An unknown id answers null and is no error, unlike in remove_by_id.
  return by_id(call, id.value(), &rid) ? Json(rid) : Json(nullptr);
}

Result<Json> remove_by_id(const Call& call) {
  auto id = call.args.string("id");
  if (!id) return id.failure();
  std::uint32_t rid = 0;
  if (!by_id(call, id.value(), &rid))
    return platform::error("tray icon " + id.value() + " not found");
  // Closing through the table runs the icon's destructor once the last reference is gone, which
  // hides it and deletes its file.
  resources(call).close(calling_window(call), rid);
  return Json(nullptr);
}

Result<void> set_icon(const Call& call, TrayIcon& tray) {
  auto member = call.args.optional("icon");
  if (!member) return member.failure();
  // A missing or null icon argument restores the default icon.
  auto icon = icon_of(call, member.value());
  if (!icon) return icon.failure();
  return tray.show_icon(icon.value());
}

Result<void> set_tray_menu(const Call& call, TrayIcon& tray) {
  auto member = call.args.optional("menu");
  if (!member) return member.failure();
  auto menu = menu_of(call, member.value());
  if (!menu) return menu.failure();
  set_menu(call, tray, menu.value());
  return {};
}

Result<void> set_tooltip(const Call& call, TrayIcon& tray) {
  auto text = text_arg(call, "tooltip");
  if (!text) return text.failure();
  // A missing or null text clears the tooltip.
  tray.tooltip = text.value().value_or("");
  tray.show_texts();
  return {};
}

Result<void> set_title(const Call& call, TrayIcon& tray) {
  auto text = text_arg(call, "title");
  if (!text) return text.failure();
  tray.title = text.value().value_or("");
  tray.show_texts();
  return {};
}

Result<void> set_visible(const Call& call, TrayIcon& tray) {
  auto visible = call.args.boolean("visible");
  if (!visible) return visible.failure();
  tray.visible = visible.value();
  tray.show_visibility();
  return {};
}

Result<void> set_temp_dir_path(const Call& call, TrayIcon& tray) {
  auto path = text_arg(call, "path");
  if (!path) return path.failure();
  // Used from the next picture on; the current file stays where it was written.
  tray.temp_dir = path.value().value_or("");
  return {};
}

Result<void> set_icon_as_template(const Call& call, TrayIcon&) {
  auto as_template = call.args.boolean("asTemplate");
  if (!as_template) return as_template.failure();
  if (as_template.value()) return not_on_this_platform("a template tray icon");
  return {};
}

Result<void> set_icon_with_as_template(const Call& call, TrayIcon& tray) {
  auto as_template = call.args.boolean("asTemplate");
  if (!as_template) return as_template.failure();
  if (as_template.value()) return not_on_this_platform("a template tray icon");
  auto member = call.args.optional("icon");
  if (!member) return member.failure();
  auto icon = icon_of(call, member.value());
  if (!icon) return icon.failure();
  return tray.show_icon(icon.value());
}

Result<void> set_show_menu_on_left_click(const Call& call, TrayIcon&) {
  auto on_left = call.args.boolean("onLeft");
  if (!on_left) return on_left.failure();
  if (!on_left.value())
    return platform::error("tray icons of this desktop always show their menu on a left click");
  return {};
}

}  // namespace

// Asks the session bus whether the watcher's name has an owner. Any failure, such as no bus or no
// reply, counts as no host. The call blocks its thread for up to 5 seconds.
bool tray_host_present() {
  platform::ErrorSlot err;
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus) return false;
  platform::ErrorSlot call_err;
  platform::GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, call_err.out()));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Every row runs on the main thread because the handlers touch GTK widgets and the indicator
// directly.
bridge::Service make_tray_service() {
  return {
      "tray",
      {
          {"new", RunsOn::MainThread, make_tray},
          {"get_by_id", RunsOn::MainThread, get_by_id},
          {"remove_by_id", RunsOn::MainThread, remove_by_id},
          {"set_icon", RunsOn::MainThread, editing<set_icon>},
          {"set_menu", RunsOn::MainThread, editing<set_tray_menu>},
          {"set_tooltip", RunsOn::MainThread, editing<set_tooltip>},
          {"set_title", RunsOn::MainThread, editing<set_title>},
          {"set_visible", RunsOn::MainThread, editing<set_visible>},
          {"set_temp_dir_path", RunsOn::MainThread, editing<set_temp_dir_path>},
          {"set_icon_as_template", RunsOn::MainThread, editing<set_icon_as_template>},
          {"set_icon_with_as_template", RunsOn::MainThread, editing<set_icon_with_as_template>},
          {"set_show_menu_on_left_click", RunsOn::MainThread, editing<set_show_menu_on_left_click>},
      }};
}

}  // namespace services
