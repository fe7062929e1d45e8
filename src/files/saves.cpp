#include "files/saves.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace files {

namespace {

struct Saves {
  std::mutex mutex;
  std::size_t running = 0;
  std::vector<std::string> temporaries;
};

Saves& saves() {
  // Never freed: a save stuck in its file system may still be running as the process ends.
  static Saves* all = new Saves();
  return *all;
}

std::atomic<bool> g_stopped{false};

}  // namespace

std::size_t saves_running() {
  std::lock_guard lock(saves().mutex);
  return saves().running;
}

void stop_saves() {
  g_stopped = true;
}

bool saves_stopped() {
  return g_stopped;
}

void remove_temporaries_of_running_saves(int wait_ms) {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(saves().mutex);
    paths = saves().temporaries;
  }
  if (paths.empty()) return;
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  // The same file system may not answer the removal either: it is not waited for past the limit.
  std::thread([paths, done] {
    for (const std::string& path : paths) unlink(path.c_str());
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->cv.notify_all();
  }).detach();
  std::unique_lock lock(done->mutex);
  done->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return done->done; });
}

SaveUnderWay::SaveUnderWay() {
  std::lock_guard lock(saves().mutex);
  ++saves().running;
}

SaveUnderWay::~SaveUnderWay() {
  temporary_gone();
  std::lock_guard lock(saves().mutex);
  --saves().running;
}

void SaveUnderWay::temporary_made(const std::string& path) {
  std::lock_guard lock(saves().mutex);
  temporary_ = path;
  saves().temporaries.push_back(path);
}

void SaveUnderWay::temporary_gone() {
  if (temporary_.empty()) return;
  std::lock_guard lock(saves().mutex);
  auto& all = saves().temporaries;
  if (auto it = std::find(all.begin(), all.end(), temporary_); it != all.end()) all.erase(it);
  temporary_.clear();
}

bool is_temporary_of_running_save(const std::string& path) {
  std::lock_guard lock(saves().mutex);
  const auto& all = saves().temporaries;
  return std::find(all.begin(), all.end(), path) != all.end();
}

}  // namespace files
