#pragma once

#include <functional>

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

// One worker that runs its tasks one at a time, in the order they were queued, beside the
// main loop and the pool. A task that never ends (a read from a file system that stopped
// answering) holds up only the tasks queued behind it: nothing ever waits for the worker, so
// the process still exits.
class SerialWorker {
 public:
  static SerialWorker& shared();
  void push(std::function<void()> task);

 private:
  SerialWorker();
  struct Impl;
  Impl* impl_;
};

inline void spawn_in_order(std::function<void()> task) {
  SerialWorker::shared().push(std::move(task));
}

}  // namespace platform
