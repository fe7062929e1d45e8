// The tests' session buses start only the tests' own services: a desktop service this machine
// has (a portal, a file manager, a settings daemon) must never answer where a test's stand-in
// should, or where a test finds that nothing answers.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/private_bus.h"

namespace {

std::vector<std::string> activatable_names(const std::string& address) {
  platform::ErrorSlot error;
  auto bus = platform::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!bus) return {std::string("cannot connect: ") + error.message()};
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, error.out());
  if (!reply) return {std::string("no answer: ") + error.message()};
  std::vector<std::string> names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) names.push_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TestBuses, StartOnlyTheTestsOwnServices) {
  testing_support::PrivateBus own;
  const char* shared = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(shared) << "the tests run on a session bus of the test command's";
  const std::vector<std::string> tests_own = {"org.a11y.Bus", "org.freedesktop.DBus"};
  EXPECT_EQ(activatable_names(shared), tests_own) << "the test command's bus";
  EXPECT_EQ(activatable_names(own.address()), tests_own) << "a test's own bus";
}

}  // namespace
