#include "support/slow_fs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/gobject_ptr.h"

namespace testing_support {

namespace {

constexpr long kFuseMagic = 0x65735546;

bool mounted(const std::string& path) {
  struct statfs fs;
  return statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

// Waits up to `timeout` for the child to end; answers whether it has.
bool reaped(GPid pid, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  do {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  return text;
}

}  // namespace

SlowFileSystem::SlowFileSystem(int delay_ms, int write_kib_per_s) : mount_(dir_ / "mount") {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    unavailable_ = std::string("FUSE is not available here: /dev/fuse: ") + std::strerror(errno);
    return;
  }
  mkdir(mount_.c_str(), 0755);
  std::string delay = std::to_string(delay_ms), rate = std::to_string(write_kib_per_s);
  char* argv[] = {const_cast<char*>(PLIVET_SLOW_FS), mount_.data(), delay.data(),
                  write_kib_per_s > 0 ? rate.data() : nullptr, nullptr};
  int error_fd = -1;
  platform::ErrorSlot error;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                &pid_, &input_fd_, nullptr, &error_fd, error.out())) {
    unavailable_ = std::string("cannot start the FUSE helper: ") + error.message();
    return;
  }
  // Only the end of this pipe tells the helper to answer, so no other child may hold it.
  fcntl(input_fd_, F_SETFD, FD_CLOEXEC);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool ended = false;
  while (!mounted(mount_)) {
    ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
    if (ended || std::chrono::steady_clock::now() > until) {
      if (!ended) kill(pid_, SIGKILL);
      unavailable_ = "cannot mount a FUSE file system here: " + drain(error_fd);
      if (!ended) reaped(pid_, std::chrono::seconds(10));
      g_spawn_close_pid(pid_);
      pid_ = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(error_fd);
}

SlowFileSystem::~SlowFileSystem() {
  release();
  if (pid_) {
    kill(pid_, SIGTERM);
    if (!reaped(pid_, std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      reaped(pid_, std::chrono::seconds(10));
    }
    g_spawn_close_pid(pid_);
  }
  // Left mounted by a helper that could not unmount on its way out (killed, say), whose folder
  // then answers nothing, not even whether it is mounted.
  umount2(mount_.c_str(), MNT_DETACH);
}

long SlowFileSystem::reads_begun(const std::string& file) {
  std::string counter = file.substr(0, file.rfind('/')) + "/reads";
  struct stat st;
  return stat(counter.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long SlowFileSystem::writes_begun() const {
  struct stat st;
  return stat((mount_ + "/writes").c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void SlowFileSystem::release() {
  if (input_fd_ < 0) return;
  (void)!write(input_fd_, "go", 2);
  close(input_fd_);
  input_fd_ = -1;
}

}  // namespace testing_support
