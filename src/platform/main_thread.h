#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

// GTK and WebKit may only be used on the thread that runs the main loop. Workers hand work to
// it through these functions.

// Records the calling thread as the main thread; called once at start-up (and by test mains).
void mark_main_thread();
bool on_main_thread();

// Queues `task` on the main loop; safe from any thread. The task runs even if called from
// the main thread itself (never inline), so callers see a consistent order.
void post_to_main(std::function<void()> task);

// Starts main-thread work that finishes later (a dialog, say) and blocks the calling worker
// until the work calls `done` with its result. From the main thread itself it spins a nested
// main loop instead of blocking, so it never deadlocks.
template <class T>
T wait_on_main(std::function<void(std::function<void(T)>)> start);

namespace detail {
void spin_until(const std::function<bool()>& finished);
}

template <class T>
T wait_on_main(std::function<void(std::function<void(T)>)> start) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> result;
  };
  auto shared = std::make_shared<Shared>();
  auto done = [shared](T value) {
    std::lock_guard lock(shared->mutex);
    if (!shared->result) shared->result.emplace(std::move(value));
    shared->cv.notify_all();
  };
  if (on_main_thread()) {
    start(done);
    detail::spin_until([&] {
      std::lock_guard lock(shared->mutex);
      return shared->result.has_value();
    });
  } else {
    post_to_main([start = std::move(start), done]() mutable { start(done); });
    std::unique_lock lock(shared->mutex);
    shared->cv.wait(lock, [&] { return shared->result.has_value(); });
  }
  std::lock_guard lock(shared->mutex);
  return std::move(*shared->result);
}

}  // namespace platform
