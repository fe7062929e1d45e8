#include "platform/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

#include "platform/callback.h"

namespace platform {

namespace {
std::atomic<std::thread::id> main_thread_id{};
}

void mark_main_thread() {
  main_thread_id.store(std::this_thread::get_id());
}

bool on_main_thread() {
  return main_thread_id.load() == std::this_thread::get_id();
}

void post_to_main(std::function<void()> task) {
  run_when_idle(std::move(task), G_PRIORITY_DEFAULT);
}

}  // namespace platform
