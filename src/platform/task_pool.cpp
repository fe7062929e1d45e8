#include "platform/task_pool.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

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

// Each key has the queue of the unfinished tasks that touch it, oldest first; a task runs once
// it is at the front of the queue of each of its keys.
struct OrderedTasks::Impl {
  struct Task {
    std::vector<std::string> keys;
    std::function<void()> run;
  };
  mutable std::mutex mutex;
  std::uint64_t last = 0;
  std::map<std::uint64_t, Task> unfinished;
  std::map<std::string, std::deque<std::uint64_t>, std::less<>> queues;

  bool ready(std::uint64_t id) const {
    for (const std::string& key : unfinished.at(id).keys)
      if (queues.at(key).front() != id) return false;
    return true;
  }

  // Called with the lock held; the task is started without it.
  std::function<void()> starter(std::uint64_t id, OrderedTasks* owner) {
    return [owner, id, run = std::move(unfinished.at(id).run)]() mutable {
      spawn_task([owner, id, run = std::move(run)] {
        run();
        owner->impl_->finish(id, owner);
      });
    };
  }

  void finish(std::uint64_t id, OrderedTasks* owner) {
    std::vector<std::function<void()>> starts;
    {
      std::lock_guard lock(mutex);
      std::vector<std::string> keys = std::move(unfinished.at(id).keys);
      unfinished.erase(id);
      for (const std::string& key : keys) {
        auto queue = queues.find(key);
        queue->second.pop_front();
        if (queue->second.empty()) {
          queues.erase(queue);
          continue;
        }
        // The next on this key may also have been waiting on others.
        std::uint64_t next = queue->second.front();
        if (ready(next) && unfinished.at(next).run) starts.push_back(starter(next, owner));
      }
    }
    for (auto& start : starts) start();
  }
};

OrderedTasks::OrderedTasks() : impl_(new Impl()) {}
OrderedTasks::~OrderedTasks() {
  delete impl_;
}

OrderedTasks& OrderedTasks::shared() {
  static OrderedTasks* tasks = new OrderedTasks();
  return *tasks;
}

void OrderedTasks::push(std::vector<std::string> keys, std::function<void()> task) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::function<void()> start;
  {
    std::lock_guard lock(impl_->mutex);
    std::uint64_t id = ++impl_->last;
    for (const std::string& key : keys) impl_->queues[key].push_back(id);
    impl_->unfinished.emplace(id, Impl::Task{std::move(keys), std::move(task)});
    if (impl_->ready(id)) start = impl_->starter(id, this);
  }
  if (start) start();
}

std::size_t OrderedTasks::unfinished() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->unfinished.size();
}

}  // namespace platform
