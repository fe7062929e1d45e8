#include "support/tray_watcher.h"

#include <gtest/gtest.h>

#include "support/wait.h"

namespace testing_support {

using platform::GObjectPtr;
using platform::GVariantPtr;
using platform::Json;

namespace {

constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

}  // namespace

StandInWatcher::StandInWatcher() {
  platform::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  bus_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const char* sender, const char*, const char*, const char* method,
         GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInWatcher*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
          const char* item = nullptr;
          g_variant_get(params, "(&s)", &item);
          self->items_.push_back({sender, item});
        }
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
        for (const auto& [sender, item] : self->items_)
          g_variant_builder_add(&list, "s", (sender + item).c_str());
        return g_variant_builder_end(&list);
      },
      nullptr,
      {}};
  object_ = g_dbus_connection_register_object(bus_.get(), "/StatusNotifierWatcher",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  name_ = g_bus_own_name_on_connection(
      bus_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer data) {
        static_cast<StandInWatcher*>(data)->owned_ = true;
      },
      nullptr, this, nullptr);
  EXPECT_TRUE(spin_until([&] { return owned_; }));
}

StandInWatcher::~StandInWatcher() {
  g_bus_unown_name(name_);
  g_dbus_connection_unregister_object(bus_.get(), object_);
  g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

GVariantPtr StandInWatcher::call(const std::string& dest, const std::string& path,
                                 const char* iface, const char* method, GVariant* params) {
  struct Pending {
    GVariant* reply = nullptr;
    bool done = false;
  } pending;
  g_dbus_connection_call(
      bus_.get(), dest.c_str(), path.c_str(), iface, method, params, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        p->done = true;
      },
      &pending);
  EXPECT_TRUE(spin_until([&] { return pending.done; }));
  return GVariantPtr(pending.reply);
}

Json StandInWatcher::properties(const Item& item) {
  GVariantPtr reply = call(item.sender, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  Json out = Json::object();
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a{sv})", &iter);
  const char* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
      out[key] = g_variant_get_string(value, nullptr);
  }
  g_variant_iter_free(iter);
  return out;
}

Json StandInWatcher::menu_labels(const Item& item, const std::string& menu_path) {
  GVariantPtr reply = call(item.sender, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return nullptr;
  GVariantPtr layout(g_variant_get_child_value(reply.get(), 1));
  return children_of(layout.get());
}

Json StandInWatcher::children_of(GVariant* node) {
  Json labels = Json::array();
  GVariantPtr children(g_variant_get_child_value(node, 2));
  for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
    GVariantPtr boxed(g_variant_get_child_value(children.get(), i));
    GVariantPtr child(g_variant_get_variant(boxed.get()));
    GVariantPtr props(g_variant_get_child_value(child.get(), 1));
    const char* label = nullptr;
    std::string text = g_variant_lookup(props.get(), "label", "&s", &label) ? label : "";
    Json below = children_of(child.get());
    labels.push_back(below.empty() ? Json(text) : Json::array({text, below}));
  }
  return labels;
}

}  // namespace testing_support
