#pragma once

#include <functional>

namespace platform {

// GTK and WebKit may only be used on the thread that runs the main loop. Workers hand work to
// it through these functions.

// Records the calling thread as the main thread; called once at start-up (and by test mains).
void mark_main_thread();
bool on_main_thread();

// Queues `task` on the main loop; safe from any thread. The task runs even if called from
// the main thread itself (never inline), so callers see a consistent order.
void post_to_main(std::function<void()> task);

}  // namespace platform
