#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>

#include "platform/main_thread.h"
#include "shell/settings/translations.h"
#include "support/network_monitor.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace testing_support {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!g_main_context_pending(nullptr)) g_usleep(1000);
  }
  return true;
}

void spin_for(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

}  // namespace testing_support

// The display tests run GTK on the test's main thread, as the program does.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  shell::init_translations();
  // Windows remember their state; the tests' windows never touch the user's.
  // The network is what the tests say it is (they can take it away).
  testing_support::install_network_monitor_stand_in();
  testing_support::TempDir state_home;
  setenv("XDG_STATE_HOME", state_home.path().c_str(), 1);
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "these tests need a display (run them under Xvfb)\n");
    return 1;
  }
  platform::mark_main_thread();
  return RUN_ALL_TESTS();
}
