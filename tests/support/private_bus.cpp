#include "support/private_bus.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "platform/gobject_ptr.h"

namespace testing_support {

PrivateBus::PrivateBus() {
  char program[] = "dbus-daemon";
  char session[] = "--config-file=" PLIVET_TEST_BUS_CONFIG;
  char fork[] = "--fork";
  char address[] = "--print-address=1";
  char pid[] = "--print-pid=1";
  char* argv[] = {program, session, fork, address, pid, nullptr};
  gchar* out = nullptr;
  gint status = 0;
  platform::ErrorSlot error;
  const bool spawned = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                    &out, nullptr, &status, error.out());
  platform::GCharPtr printed(out);
  if (!spawned || !g_spawn_check_wait_status(status, nullptr)) {
    ADD_FAILURE() << "cannot start a session bus: " << error.message();
    return;
  }
  std::istringstream lines(printed ? printed.get() : "");
  std::getline(lines, address_);
  lines >> pid_;
  if (address_.empty() || pid_ <= 0) ADD_FAILURE() << "dbus-daemon named no address or process";
}

PrivateBus::~PrivateBus() {
  // After a failed start `pid_` is still 0, and kill(0) would signal the test's own process group.
  // The daemon is not a direct child once it has forked, so there is nothing to reap.
  if (pid_ > 0) kill(pid_, SIGTERM);
}

}  // namespace testing_support
