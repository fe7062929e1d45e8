#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Runs tasks on worker threads, for work that waits on other programs (the desktop's opener and
// file manager, over D-Bus or as processes). Each task holds one worker until it ends; workers
// are added on demand (up to a cap), so a few slow answers do not queue the others. Dialogs
// hold no worker: they answer from the main loop.
class TaskPool {
 public:
  static TaskPool& shared();
  void spawn(std::function<void()> task);

 private:
  TaskPool();
  struct Impl;
  Impl* impl_;
};

inline void spawn_task(std::function<void()> task) {
  TaskPool::shared().spawn(std::move(task));
}

// Tasks that each name what they touch (for file work: the paths they read or change). A task
// runs on the pool once every task queued before it that shares one of its keys has ended, so
// tasks on one thing keep the order they were queued in, and tasks on other things go on beside
// them: a task that never ends (a read from a file system that stopped answering) holds up only
// the tasks queued behind it on the same keys. A task with no keys runs at once. Nothing ever
// waits for a task, so the process still exits.
class OrderedTasks {
 public:
  static OrderedTasks& shared();
  void push(std::vector<std::string> keys, std::function<void()> task);
  // How many tasks have been queued and have not ended, waiting ones included.
  std::size_t unfinished() const;

  OrderedTasks();
  ~OrderedTasks();
  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

 private:
  struct Impl;
  Impl* impl_;
};

inline void spawn_in_order(std::vector<std::string> keys, std::function<void()> task) {
  OrderedTasks::shared().push(std::move(keys), std::move(task));
}

}  // namespace platform
