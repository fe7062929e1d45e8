// The main-loop waits of the benchmarks. Unlike the tests' polling waits, these block between
// events, so the measuring process does not take the processor from the web process it waits
// for.
#include <glib.h>

#include <chrono>
#include <functional>

#include "support/wait.h"

namespace testing_support {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // A tick wakes the loop now and then to look at the deadline.
  guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool held = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

void spin_for(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace testing_support
