#include "files/safe_save.h"

#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "files/sys_error.h"

namespace files {

namespace {

platform::Error os_failure(int error_number) {
  return platform::error(sys_error_description(error_number));
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links in the last component until a non-link or a missing name is
// reached, so that the rename replaces the file the link points to and never the link.
platform::Result<std::string> resolve_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return os_failure(errno);
    if (static_cast<size_t>(n) == sizeof buffer) return os_failure(ENAMETOOLONG);
    std::string target(buffer, static_cast<size_t>(n));
    if (target.empty()) return os_failure(ENOENT);
    path = target.front() == '/' ? target : folder_of(path) + "/" + target;
  }
  return os_failure(ELOOP);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Truncates and rewrites an open file; what was written before a failure stays.
platform::Result<void> write_in_place(int fd, std::string_view bytes) {
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if ((regular && ftruncate(fd, 0) != 0) || !write_all(fd, bytes)) {
    int saved = errno;
    close(fd);
    return os_failure(saved);
  }
  if (close(fd) != 0) return os_failure(errno);
  return {};
}

platform::Result<void> open_and_write_in_place(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_failure(errno);
  return write_in_place(fd, bytes);
}

struct Temporary {
  int fd = -1;
  std::string path;
};

// Created with mode 0666 so that the umask (and a default ACL) shape a new file's permissions
// exactly as they would for a file created in place.
std::optional<Temporary> create_temporary(const std::string& target) {
  std::string stem = folder_of(target) + "/." + name_of(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x~", g_random_int());
    std::string candidate = stem + suffix;
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Temporary{fd, std::move(candidate)};
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

platform::Result<void> fail_and_remove(Temporary& temporary, int error_number) {
  if (temporary.fd >= 0) close(temporary.fd);
  unlink(temporary.path.c_str());
  return os_failure(error_number);
}

// Fills the temporary, gives it the target's attributes and renames it over the target.
platform::Result<void> replace_with(Temporary temporary, const std::string& target,
                                    const struct stat* existing, std::string_view bytes) {
  if (!write_all(temporary.fd, bytes)) return fail_and_remove(temporary, errno);
  if (existing) {
    if (fchmod(temporary.fd, existing->st_mode & 07777) != 0)
      return fail_and_remove(temporary, errno);
    struct stat created;
    if (fstat(temporary.fd, &created) == 0 && created.st_gid != existing->st_gid) {
      // A group we are not a member of cannot be given; the file then keeps ours.
      if (fchown(temporary.fd, static_cast<uid_t>(-1), existing->st_gid) == 0)
        fchmod(temporary.fd, existing->st_mode & 07777);
    }
  }
  if (fsync(temporary.fd) != 0) return fail_and_remove(temporary, errno);
  int fd = temporary.fd;
  temporary.fd = -1;
  if (close(fd) != 0) return fail_and_remove(temporary, errno);
  if (rename(temporary.path.c_str(), target.c_str()) != 0) return fail_and_remove(temporary, errno);
  int folder = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return {};
}

}  // namespace

platform::Result<void> save_file(const std::string& path, std::string_view bytes) {
  if (path.empty()) return os_failure(ENOENT);
  auto resolved = resolve_links(path);
  if (!resolved.ok()) return resolved.failure();
  const std::string& target = resolved.value();

  struct stat existing;
  if (stat(target.c_str(), &existing) != 0) {
    if (errno != ENOENT) return os_failure(errno);
    auto temporary = create_temporary(target);
    // A missing parent folder fails here with error number 2 and nothing is created.
    if (!temporary) return open_and_write_in_place(target, bytes);
    return replace_with(std::move(*temporary), target, nullptr, bytes);
  }

  // Opening the existing file for writing asks the kernel whether we may change it: a file we
  // may not write must be refused, not swapped for a new one by the rename.
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return os_failure(errno);

  // Other hard links, another owner, or a device or pipe would not survive a rename.
  bool keep_in_place =
      !S_ISREG(existing.st_mode) || existing.st_nlink > 1 || existing.st_uid != geteuid();
  if (keep_in_place) return write_in_place(fd, bytes);
  auto temporary = create_temporary(target);
  if (!temporary) return write_in_place(fd, bytes);
  close(fd);
  return replace_with(std::move(*temporary), target, &existing, bytes);
}

}  // namespace files
