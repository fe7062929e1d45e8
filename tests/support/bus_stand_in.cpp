/*
 * Puts a fake D-Bus service on a bus for as long as the object lives. The constructor connects,
 * registers the object and then asks for the name, so a client that sees the name finds the object
 * there; the destructor undoes this.
 */
#include "support/bus_stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {

BusStandIn::BusStandIn(const char* name, const char* path, const char* xml,
                       const GDBusInterfaceVTable* vtable, gpointer data, const char* address) {
  platform::ErrorSlot error;
  bus_ = platform::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address ? address : std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!bus_) {
    ADD_FAILURE() << "no session bus: " << error.message();
    return;
  }
  info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
  registration_ = g_dbus_connection_register_object(bus_.get(), path, info_->interfaces[0], vtable,
                                                    data, nullptr, nullptr);
  // Flag 4 asks not to be queued, so a name that is already taken is refused at once. Only reply
  // 1, primary owner, passes; a failed call leaves the answer at 0 and is reported too.
  platform::GVariantPtr owned(g_dbus_connection_call_sync(
      bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr));
  guint32 answer = 0;
  if (owned) g_variant_get(owned.get(), "(u)", &answer);
  if (answer != 1) ADD_FAILURE() << "cannot own " << name << " (" << answer << ")";
}

BusStandIn::~BusStandIn() {
  // After a failed connection all three members are still empty, hence the checks. Closing the
  // private connection also gives the name back.
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
  if (info_) g_dbus_node_info_unref(info_);
}

}  // namespace testing_support
