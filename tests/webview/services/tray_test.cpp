// Tray icons registered with a stand-in StatusNotifierWatcher on the test's session bus and
// read back over D-Bus as a tray host would.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/bridge.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::js_string;
using bridge_tests::load_local;
using platform::GObjectPtr;
using platform::GVariantPtr;
using platform::Json;
using testing_support::spin_until;
using testing_support::TestApp;

// GDBus checks incoming calls against this description, so a method that is not listed, or one
// with other argument types, is refused before it reaches the handlers below.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// Owns the watcher's name on a connection of its own and records who registers.
class StandInWatcher {
 public:
  // Connects, exports the object and then claims the name. In that order a program that sees the
  // name already finds the object behind it.
  StandInWatcher() {
    platform::GCharPtr address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    // A connection of its own gives the watcher a separate unique name on the bus, so calls
    // between it and the app travel over the bus as between two programs. The message-bus flag
    // makes GDBus perform the greeting that assigns that name.
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // The handlers are plain function pointers without captures, so the table can be shared by all
    // instances; each one arrives through the data pointer.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
           GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<StandInWatcher*>(data);
          if (std::string(method) == "RegisterStatusNotifierItem") {
            const char* item = nullptr;
            // "&s" borrows the text from params, which is valid only during this call. Storing it
            // in the item copies it.
            g_variant_get(params, "(&s)", &item);
            // The sender is the caller's unique bus name. Together with the path it is enough to
            // call the item back later.
            self->items_.push_back({sender, item});
          }
          // Sends an empty reply, for host registrations too. Without a reply the caller would
          // wait until its call timed out.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
           gpointer data) -> GVariant* {
          auto* self = static_cast<StandInWatcher*>(data);
          std::string name = property;
          if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (name == "ProtocolVersion") return g_variant_new_int32(0);
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
          // Each entry is the bus name followed directly by the object path, so ":1.7" and "/item"
          // give ":1.7/item".
          for (const auto& [sender, item] : self->items_)
            g_variant_builder_add(&list, "s", (sender + item).c_str());
          return g_variant_builder_end(&list);
        },
        nullptr,
        {}};
    // The object keeps a plain pointer to this instance, so it must be unregistered before the
    // instance is gone.
    object_ = g_dbus_connection_register_object(
        bus_.get(), "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed
    // document can be released here.
    g_dbus_node_info_unref(info);
    name_ = g_bus_own_name_on_connection(
        bus_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
          static_cast<StandInWatcher*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    // The name is granted through the main loop. Waiting here means an app created after the
    // watcher finds the name already taken.
    EXPECT_TRUE(spin_until([&] { return owned_; }));
  }
  // Undoes the constructor's steps in reverse: the name goes first, then the object, then the
  // connection.
  ~StandInWatcher() {
    g_bus_unown_name(name_);
    g_dbus_connection_unregister_object(bus_.get(), object_);
    g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  }

  struct Item {
    std::string sender, path;
  };
  const std::vector<Item>& items() const { return items_; }

  // A method call to the item's side, answered while the main loop runs.
  GVariantPtr call(const std::string& dest, const std::string& path, const char* iface,
                   const char* method, GVariant* params) {
    // Filled in by the callback while spin_until() runs the loop. The call is asynchronous because
    // a blocking one would stop the loop that the app under test needs for its answer.
    struct Pending {
      GVariant* reply = nullptr;
      bool done = false;
    } pending;
    g_dbus_connection_call(
        bus_.get(), dest.c_str(), path.c_str(), iface, method, params, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          // The error is dropped, so a failed call yields a null reply, which the callers test
          // for.
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          p->done = true;
        },
        &pending);
    EXPECT_TRUE(spin_until([&] { return pending.done; }));
    // The reference from the finish call passes to the returned pointer.
    return GVariantPtr(pending.reply);
  }

  // The item's properties as JSON strings (and the menu's object path).
  Json properties(const Item& item) {
    GVariantPtr reply = call(item.sender, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    Json out = Json::object();
    // An empty object lets a polling caller compare, find no match and try again.
    if (!reply) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(a{sv})", &iter);
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The loop function releases the previous value on each round, so the body must not release
    // it. Leaving the loop early would need an unref of the current value.
    while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
      // Properties of other types, such as booleans and structures, are left out.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
          g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        out[key] = g_variant_get_string(value, nullptr);
    }
    g_variant_iter_free(iter);
    return out;
  }

  // The labels of the item's menu, submenus as nested arrays.
  Json menu_labels(const Item& item, const std::string& menu_path) {
    // Asks for the layout from the root, id 0, with unlimited depth (-1) and no filter on property
    // names. The reply is a revision number followed by the root node, which is why child 1 is
    // taken.
    GVariantPtr reply = call(item.sender, menu_path, "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return nullptr;
    GVariantPtr layout(g_variant_get_child_value(reply.get(), 1));
    return children_of(layout.get());
  }

 private:
  // A node is a triple of id, properties and children, hence index 2 here and index 1 for the
  // properties. Each child is wrapped in a variant that has to be opened first. A plain entry
  // becomes its label; one with a submenu becomes a pair, such as ["More", ["Deep"]].
  static Json children_of(GVariant* node) {
    Json labels = Json::array();
    GVariantPtr children(g_variant_get_child_value(node, 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
      GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
      GVariantPtr child(g_variant_get_variant(boxed.get()));
      GVariantPtr props(g_variant_get_child_value(child.get(), 1));
      const char* label = nullptr;
      // An entry without a label gives an empty text, so it still keeps its place in the list. The
      // borrowed label is copied while its properties are still held.
      std::string text = g_variant_lookup(props.get(), "label", "&s", &label) ? label : "";
      Json below = children_of(child.get());
      labels.push_back(below.empty() ? Json(text) : Json::array({text, below}));
    }
    return labels;
  }

  GObjectPtr<GDBusConnection> bus_;
  guint object_ = 0;
  guint name_ = 0;
  bool owned_ = false;
  std::vector<Item> items_;
};

// Runs the body with the tray, menu and image classes in scope and reduces the outcome to one
// string: returned text as it is, other values as JSON, a thrown error as its message. The body
// must return something itself.
std::string attempt(TestApp& t, const std::string& body) {
  auto r = t.run(
      "const { TrayIcon } = window.__PLIVET__.tray;"
      "const { Menu, MenuItem } = window.__PLIVET__.menu;"
      "const { Image } = window.__PLIVET__.image;"
      "try { " +
      body + " } catch (e) { return String(e); }");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
}

// No StandInWatcher is created here, so nobody in this test answers for a tray on the session bus.
TEST(ServicesTray, WithoutATrayHostNewAnswersAClearError) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "tray-none.html", "<title>tray</title>"));
  EXPECT_EQ(attempt(t, "await TrayIcon.new({ tooltip: 'x' }); return 'made';"),
            "no tray host on this desktop");
}

// Follows one icon through its life: creation, reading it back as a host would, changes, refused
// settings and removal. The watcher and the folder are declared before the app, so they outlive it
// and its icon file.
TEST(ServicesTray, RegistersAndShowsItsIconTooltipTitleAndMenu) {
  StandInWatcher watcher;
  testing_support::TempDir temp;
  TestApp t;
  ASSERT_TRUE(load_local(t, "tray.html", "<title>tray</title>"));
  // The image needs 24 * 24 * 4 = 2304 bytes, four per pixel. The script also looks the icon up by
  // id: the known id must give the same resource and an unknown one null.
  std::string made =
      attempt(t,
              "const menu = await Menu.new({ items: [{ id: 'open', text: '&Open' },"
              "  { text: 'More', items: [{ id: 'deep', text: 'Deep' }] }] });"
              "window.tray = await TrayIcon.new({ id: 'main-tray', tooltip: 'Zentrova is ready',"
              "  title: 'Zentrova', menu, tempDirPath: " +
                  js_string(temp.path()) +
                  ","
                  "  icon: await Image.new(new Uint8Array(24 * 24 * 4).fill(200), 24, 24) });"
                  "const again = await TrayIcon.getById('main-tray');"
                  "return [window.tray.id, again.rid === window.tray.rid, await "
                  "TrayIcon.getById('nope')];");
  EXPECT_EQ(made, R"(["main-tray",true,null])");
  // Registration reaches the watcher over the bus, so it may come after the script has returned.
  ASSERT_TRUE(spin_until([&] { return !watcher.items().empty(); }));
  const auto item = watcher.items().back();

  Json props = watcher.properties(item);
  EXPECT_EQ(props["Title"], "Zentrova");
  // The tooltip is read back through the accessible description.
  EXPECT_EQ(props["IconAccessibleDesc"], "Zentrova is ready");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["IconThemePath"], temp.path());
  // The host is given a folder and a bare icon name; joining the two with ".png" gives the file to
  // load.
  std::string icon_file = temp.path() + "/" + props["IconName"].get<std::string>() + ".png";
  GObjectPtr<GdkPixbuf> icon =
      GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(icon_file.c_str(), nullptr));
  ASSERT_TRUE(icon) << icon_file;
  EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), 24);
  // Checked first because the next step converts this value to a string, which throws for another
  // type.
  ASSERT_TRUE(props["Menu"].is_string()) << props;
  // The menu is polled until it matches. The "&" that marks the shortcut letter in the page's text
  // arrives as "_", the form used by menus on the bus.
  EXPECT_TRUE(spin_until([&] {
    return watcher.menu_labels(item, props["Menu"]) ==
           Json::parse(R"(["_Open", ["More", ["Deep"]]])");
  })) << watcher.menu_labels(item, props["Menu"]);

  EXPECT_EQ(attempt(t,
                    "await window.tray.setTooltip('Busy'); await window.tray.setTitle('Z2');"
                    "await window.tray.setVisible(false); return 'ok';"),
            "ok");
  // The three changes must show in one reading of the properties. Hiding the icon appears as the
  // status Passive; the item stays registered.
  EXPECT_TRUE(spin_until([&] {
    Json now = watcher.properties(item);
    return now["IconAccessibleDesc"] == "Busy" && now["Title"] == "Z2" &&
           now["Status"] == "Passive";
  }));
  // Each refused call has its own catch, so the second still runs after the first fails. The final
  // null shows that a removed icon can no longer be found by its id.
  EXPECT_EQ(
      attempt(t,
              "const errors = [];"
              "for (const f of [() => window.tray.setIconAsTemplate(true),"
              "                 () => window.tray.setShowMenuOnLeftClick(false)])"
              "  try { await f(); errors.push('done'); } catch (e) { errors.push(String(e)); }"
              "await TrayIcon.removeById('main-tray');"
              "errors.push(await TrayIcon.getById('main-tray'));"
              "return errors;"),
      R"(["a template tray icon is not available on this platform",)"
      R"("tray icons of this desktop always show their menu on a left click",null])");
  // Removal also deletes the icon's file, which is polled for because it may happen after the
  // script returns.
  EXPECT_TRUE(spin_until([&] { return !g_file_test(icon_file.c_str(), G_FILE_TEST_EXISTS); }));
}

}  // namespace
