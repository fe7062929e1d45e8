#pragma once

#include <functional>

namespace platform {

// The async runtime: runs tasks on worker threads. Each task holds one worker until it ends;
// workers are added on demand (up to a generous cap), so tasks that wait on a dialog do not
// starve the others.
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
