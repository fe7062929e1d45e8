// A FUSE file system that answers reads slowly: `plivet_slow_fs MOUNTPOINT DELAY_MS` mounts a
// folder holding `slow.txt`, whose reads are answered after DELAY_MS, or at once when
// something arrives on standard input or it ends; and `reads`, whose size is the number of
// reads of `slow.txt` begun so far. Everything else answers at once.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view kContent = "answered slowly\n";

std::chrono::milliseconds g_delay{0};
std::mutex g_mutex;
std::condition_variable g_released_cv;
bool g_released = false;
std::atomic<long> g_reads{0};

void* init(fuse_conn_info*, fuse_config* config) {
  // Every stat and every read reaches this process: nothing is cached by the kernel.
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  return nullptr;
}

int get_attributes(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  std::string_view name = path;
  if (name == "/") {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
  } else if (name == "/slow.txt" || name == "/reads") {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = name == "/reads" ? g_reads.load() : static_cast<off_t>(kContent.size());
  } else {
    return -ENOENT;
  }
  return 0;
}

int open_file(const char* path, fuse_file_info* info) {
  if (std::string_view(path) != "/slow.txt" && std::string_view(path) != "/reads") return -ENOENT;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  return 0;
}

int read_file(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (std::string_view(path) != "/slow.txt") return 0;
  if (offset >= static_cast<off_t>(kContent.size())) return 0;
  ++g_reads;
  {
    std::unique_lock lock(g_mutex);
    g_released_cv.wait_for(lock, g_delay, [] { return g_released; });
  }
  size_t count = std::min(size, kContent.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, kContent.data() + offset, count);
  return static_cast<int>(count);
}

void release_on_input() {
  char byte;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(g_mutex);
  g_released = true;
  g_released_cv.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MOUNTPOINT DELAY_MS\n", argv[0]);
    return 2;
  }
  g_delay = std::chrono::milliseconds(std::atol(argv[2]));
  std::thread(release_on_input).detach();
  fuse_operations operations{};
  operations.init = init;
  operations.getattr = get_attributes;
  operations.open = open_file;
  operations.read = read_file;
  // In the foreground, each request on a thread of its own: a waiting read holds up nothing.
  char foreground[] = "-f";
  char* fuse_argv[] = {argv[0], foreground, argv[1], nullptr};
  return fuse_main(3, fuse_argv, &operations, nullptr);
}
