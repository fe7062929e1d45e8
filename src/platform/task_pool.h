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

}  // namespace platform
