// A FUSE file system that answers slowly: `plivet_slow_fs MOUNTPOINT DELAY_MS [WRITE_KIB_PER_S]`
// mounts a folder holding `slow.txt`, whose reads are answered after DELAY_MS, or at once when
// something arrives on standard input or it ends; `reads`, whose size is the number of reads of
// `slow.txt` begun so far; and `writes`, the number of writes begun. Any other file can be
// made, written, renamed and removed, kept in memory; with WRITE_KIB_PER_S its writes take as
// long as a disk of that speed would (until released too). Everything else answers at once.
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
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view kContent = "answered slowly\n";

std::chrono::milliseconds g_delay{0};
long g_write_bytes_per_s = 0;
std::mutex g_mutex;
std::condition_variable g_released_cv;
bool g_released = false;
std::atomic<long> g_reads{0};
std::atomic<long> g_writes{0};

// The files made here, by path; guarded by g_mutex.
struct File {
  std::string data;
  mode_t mode = 0644;
  uid_t uid = 0;
  gid_t gid = 0;
};
std::map<std::string, File, std::less<>> g_files;

bool is_fixed(std::string_view name) {
  return name == "/slow.txt" || name == "/reads" || name == "/writes";
}

// Waits `how_long` unless released first.
void wait_for(std::chrono::milliseconds how_long) {
  std::unique_lock lock(g_mutex);
  g_released_cv.wait_for(lock, how_long, [] { return g_released; });
}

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
    st->st_mode = S_IFDIR | 0777;
    st->st_nlink = 2;
    return 0;
  }
  if (is_fixed(name)) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = name == "/reads"    ? g_reads.load()
                  : name == "/writes" ? g_writes.load()
                                      : static_cast<off_t>(kContent.size());
    return 0;
  }
  std::lock_guard lock(g_mutex);
  auto file = g_files.find(name);
  if (file == g_files.end()) return -ENOENT;
  st->st_mode = S_IFREG | file->second.mode;
  st->st_nlink = 1;
  st->st_uid = file->second.uid;
  st->st_gid = file->second.gid;
  st->st_size = static_cast<off_t>(file->second.data.size());
  return 0;
}

int open_file(const char* path, fuse_file_info* info) {
  std::string_view name = path;
  if (is_fixed(name)) return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EROFS;
  std::lock_guard lock(g_mutex);
  auto file = g_files.find(name);
  if (file == g_files.end()) return -ENOENT;
  if (info->flags & O_TRUNC) file->second.data.clear();
  return 0;
}

int create_file(const char* path, mode_t mode, fuse_file_info* info) {
  std::string_view name = path;
  if (is_fixed(name)) return -EEXIST;
  std::lock_guard lock(g_mutex);
  auto [file, made] = g_files.try_emplace(std::string(name));
  if (!made && (info->flags & O_EXCL)) return -EEXIST;
  file->second.mode = mode & 07777;
  fuse_context* caller = fuse_get_context();
  file->second.uid = caller->uid;
  file->second.gid = caller->gid;
  return 0;
}

int read_file(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::string_view name = path;
  if (name != "/slow.txt") {
    std::lock_guard lock(g_mutex);
    auto file = g_files.find(name);
    if (file == g_files.end() || offset >= static_cast<off_t>(file->second.data.size())) return 0;
    size_t count = std::min(size, file->second.data.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, file->second.data.data() + offset, count);
    return static_cast<int>(count);
  }
  if (offset >= static_cast<off_t>(kContent.size())) return 0;
  ++g_reads;
  wait_for(g_delay);
  size_t count = std::min(size, kContent.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, kContent.data() + offset, count);
  return static_cast<int>(count);
}

int write_file(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  ++g_writes;
  if (g_write_bytes_per_s > 0)
    wait_for(std::chrono::milliseconds(static_cast<long>(size) * 1000 / g_write_bytes_per_s));
  std::lock_guard lock(g_mutex);
  auto file = g_files.find(std::string_view(path));
  if (file == g_files.end()) return -ENOENT;
  std::string& data = file->second.data;
  if (data.size() < static_cast<size_t>(offset) + size)
    data.resize(static_cast<size_t>(offset) + size);
  std::memcpy(data.data() + offset, buffer, size);
  return static_cast<int>(size);
}

// Applies `change` to the file made here at `path`.
template <class Change>
int change_file(const char* path, Change change) {
  std::lock_guard lock(g_mutex);
  auto file = g_files.find(std::string_view(path));
  if (file == g_files.end()) return is_fixed(path) ? -EROFS : -ENOENT;
  change(file->second);
  return 0;
}

int truncate_file(const char* path, off_t size, fuse_file_info*) {
  return change_file(path, [size](File& file) { file.data.resize(static_cast<size_t>(size)); });
}

int change_mode(const char* path, mode_t mode, fuse_file_info*) {
  return change_file(path, [mode](File& file) { file.mode = mode & 07777; });
}

int change_owner(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
  return change_file(path, [uid, gid](File& file) {
    if (uid != static_cast<uid_t>(-1)) file.uid = uid;
    if (gid != static_cast<gid_t>(-1)) file.gid = gid;
  });
}

int rename_file(const char* from, const char* to, unsigned int) {
  std::lock_guard lock(g_mutex);
  auto file = g_files.find(std::string_view(from));
  if (file == g_files.end() || is_fixed(to)) return is_fixed(from) ? -EROFS : -ENOENT;
  File moved = std::move(file->second);
  g_files.erase(file);
  g_files[to] = std::move(moved);
  return 0;
}

int remove_file(const char* path) {
  std::lock_guard lock(g_mutex);
  return g_files.erase(std::string(path)) ? 0 : is_fixed(path) ? -EROFS : -ENOENT;
}

int sync_file(const char*, int, fuse_file_info*) {
  return 0;
}

int list_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                fuse_readdir_flags) {
  if (std::string_view(path) != "/") return -ENOTDIR;
  fill(buffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
  fill(buffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
  for (const char* fixed : {"slow.txt", "reads", "writes"})
    fill(buffer, fixed, nullptr, 0, FUSE_FILL_DIR_PLUS);
  std::lock_guard lock(g_mutex);
  for (const auto& [name, file] : g_files)
    fill(buffer, name.c_str() + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
  return 0;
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
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s MOUNTPOINT DELAY_MS [WRITE_KIB_PER_S]\n", argv[0]);
    return 2;
  }
  g_delay = std::chrono::milliseconds(std::atol(argv[2]));
  if (argc == 4) g_write_bytes_per_s = std::atol(argv[3]) * 1024;
  std::thread(release_on_input).detach();
  fuse_operations operations{};
  operations.init = init;
  operations.getattr = get_attributes;
  operations.open = open_file;
  operations.create = create_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.truncate = truncate_file;
  operations.chmod = change_mode;
  operations.chown = change_owner;
  operations.rename = rename_file;
  operations.unlink = remove_file;
  operations.fsync = sync_file;
  operations.readdir = list_folder;
  // In the foreground, each request on a thread of its own: a waiting read holds up nothing.
  char foreground[] = "-f";
  char* fuse_argv[] = {argv[0], foreground, argv[1], nullptr};
  return fuse_main(3, fuse_argv, &operations, nullptr);
}
