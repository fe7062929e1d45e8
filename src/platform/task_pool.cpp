#include "platform/task_pool.h"

#include <glib.h>

#include <memory>

namespace platform {

namespace {

// A worker is held by a task for as long as the task runs (another program that is slow to
// answer can keep one for its whole time-out), so the pool grows on demand rather than
// queueing behind a fixed few.
constexpr int kMaxWorkers = 64;

void run_task(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

// Both live until the process ends, and are never freed: a worker may still be finishing, or
// be stuck in a system call, when the main loop stops.
GThreadPool* new_pool(int max_workers) {
  return g_thread_pool_new(run_task, nullptr, max_workers, FALSE, nullptr);
}

void push_to(GThreadPool* pool, std::function<void()> task) {
  g_thread_pool_push(pool, new std::function<void()>(std::move(task)), nullptr);
}

}  // namespace

struct TaskPool::Impl {
  GThreadPool* pool = nullptr;
};

TaskPool::TaskPool() : impl_(new Impl{new_pool(kMaxWorkers)}) {}

TaskPool& TaskPool::shared() {
  static TaskPool* pool = new TaskPool();
  return *pool;
}

void TaskPool::spawn(std::function<void()> task) {
  push_to(impl_->pool, std::move(task));
}

// A pool of one worker takes its tasks first in, first out.
struct SerialWorker::Impl {
  GThreadPool* pool = nullptr;
};

SerialWorker::SerialWorker() : impl_(new Impl{new_pool(1)}) {}

SerialWorker& SerialWorker::shared() {
  static SerialWorker* worker = new SerialWorker();
  return *worker;
}

void SerialWorker::push(std::function<void()> task) {
  push_to(impl_->pool, std::move(task));
}

}  // namespace platform
