#include "platform/task_pool.h"

#include <glib.h>

#include <memory>

namespace platform {

namespace {
// A worker is held by a task for as long as the task runs (a dialog can keep one for
// minutes), so the pool grows on demand rather than queueing behind a fixed few.
constexpr int kMaxWorkers = 64;
}  // namespace

struct TaskPool::Impl {
  GThreadPool* pool = nullptr;
};

TaskPool::TaskPool() : impl_(new Impl) {
  impl_->pool = g_thread_pool_new(
      [](gpointer data, gpointer) {
        std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
        (*task)();
      },
      nullptr, kMaxWorkers, FALSE, nullptr);
}

TaskPool& TaskPool::shared() {
  // Lives until the process ends: workers may still be finishing when the main loop stops.
  static TaskPool* pool = new TaskPool();
  return *pool;
}

void TaskPool::spawn(std::function<void()> task) {
  g_thread_pool_push(impl_->pool, new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace platform
