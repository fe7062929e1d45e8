#include "program/saves_at_end.h"

#include <glib.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "files/saves.h"
#include "platform/task_pool.h"

namespace program {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 20;
// What a save that was told to stop takes to roll back, and its temporary file to go.
constexpr int kRollBackMs = 2000;

Clock::time_point deadline_from_now(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

// Stops the saves still running; their temporaries go once the saves have rolled back, or
// here for saves stuck in the kernel.
void roll_back(Clock::time_point& deadline) {
  files::stop_saves();
  deadline = deadline_from_now(kRollBackMs);
}

}  // namespace

void after_saves(std::function<void()> then) {
  struct Waiting {
    std::function<void()> then;
    Clock::time_point deadline = deadline_from_now(kSavesMayTakeMs);
    bool rolling_back = false;
  };
  auto waiting = std::make_shared<Waiting>(Waiting{std::move(then)});
  auto check = [](gpointer data) -> gboolean {
    auto& w = *static_cast<std::shared_ptr<Waiting>*>(data);
    if (files::saves_running() > 0 && Clock::now() < w->deadline) return G_SOURCE_CONTINUE;
    if (files::saves_running() > 0 && !w->rolling_back) {
      w->rolling_back = true;
      roll_back(w->deadline);
      return G_SOURCE_CONTINUE;
    }
    files::remove_temporaries_of_running_saves(kRollBackMs);
    w->then();
    return G_SOURCE_REMOVE;
  };
  g_timeout_add_full(G_PRIORITY_DEFAULT, kPollMs, check, new std::shared_ptr<Waiting>(waiting),
                     [](gpointer data) { delete static_cast<std::shared_ptr<Waiting>*>(data); });
}

void finish_saves() {
  auto deadline = deadline_from_now(kSavesMayTakeMs);
  bool rolling_back = false;
  while (files::saves_running() > 0) {
    if (Clock::now() >= deadline) {
      if (rolling_back) break;
      rolling_back = true;
      roll_back(deadline);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(kPollMs * 1000);
  }
  files::remove_temporaries_of_running_saves(kRollBackMs);
}

void leave(int status) {
  if (platform::OrderedTasks::shared().unfinished() == 0) std::exit(status);
  std::fflush(nullptr);
  syscall(SYS_close_range, 0U, ~0U, 0U);
  _exit(status);
}

}  // namespace program
