// Tasks on the same keys keep their order; a task that does not end holds up only those.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/task_pool.h"

namespace {

using namespace std::chrono_literals;

// What the tasks have done, in order, and a gate the first task waits at.
struct Journal {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> done;
  bool open = false;

  void note(const std::string& what) {
    std::lock_guard lock(mutex);
    done.push_back(what);
    changed.notify_all();
  }
  void wait_at_gate() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void open_gate() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  // Whether `count` tasks have ended within a generous time.
  bool reaches(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return done.size() >= count; });
  }
  std::vector<std::string> so_far() {
    std::lock_guard lock(mutex);
    return done;
  }
};

TEST(OrderedTasks, KeysKeepTheirOrderAndHoldUpNothingElse) {
  platform::OrderedTasks tasks;
  Journal journal;
  // The first task on "/slow/a" waits, as a read on a stalled file system does.
  tasks.push({"/slow/a"}, [&] {
    journal.wait_at_gate();
    journal.note("a1");
  });
  tasks.push({"/slow/a"}, [&] { journal.note("a2"); });
  // Waits for a1 through one of its keys only.
  tasks.push({"/fast/b", "/slow/a"}, [&] { journal.note("a3+b"); });
  tasks.push({"/fast/c"}, [&] { journal.note("c"); });
  tasks.push({}, [&] { journal.note("none"); });
  ASSERT_TRUE(journal.reaches(2));
  // Nothing on /slow/a has run; the others did not wait for it.
  std::vector<std::string> early = journal.so_far();
  std::sort(early.begin(), early.end());
  EXPECT_EQ(early, (std::vector<std::string>{"c", "none"}));
  // A task on /fast/b alone now waits behind a3+b, which waits behind a1.
  tasks.push({"/fast/b"}, [&] { journal.note("b"); });

  journal.open_gate();
  ASSERT_TRUE(journal.reaches(6));
  std::vector<std::string> all = journal.so_far();
  EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()),
            (std::vector<std::string>{"a1", "a2", "a3+b", "b"}));
  // Each task's end is noted just after it has run.
  auto until = std::chrono::steady_clock::now() + 30s;
  while (tasks.unfinished() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(tasks.unfinished(), 0u);
}

}  // namespace
