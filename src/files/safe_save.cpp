#include "files/safe_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "files/saves.h"
#include "files/sys_error.h"
#include "platform/fd.h"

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

// Whether a write may be cut short when the program stops its saves (the new text may; the old
// text written back may not).
enum class Stoppable { No, Yes };

// New text goes in pieces, so that a save the program stops as it ends stops soon.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

bool stopped(Stoppable stoppable) {
  if (stoppable == Stoppable::No || !saves_stopped()) return false;
  errno = ECANCELED;
  return true;
}

// A pipe or device that cannot take everything at once fails with EAGAIN: the save never
// waits on one.
bool write_all(int fd, std::string_view bytes, Stoppable stoppable) {
  while (!bytes.empty()) {
    if (stopped(stoppable)) return false;
    ssize_t n = write(fd, bytes.data(), std::min(bytes.size(), kPieceBytes));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool pwrite_all(int fd, std::string_view bytes, Stoppable stoppable) {
  off_t at = 0;
  while (!bytes.empty()) {
    if (stopped(stoppable)) return false;
    ssize_t n = pwrite(fd, bytes.data(), std::min(bytes.size(), kPieceBytes), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return true;
}

platform::Result<void> close_and_fail(int fd, int error_number) {
  close(fd);
  return os_failure(error_number);
}

// Rewrites a regular file that must keep its identity (other hard links, another owner, a
// folder we cannot add to). The old text must survive a failure here too: the space for the
// new text is reserved first, the new text is written over the old one (never after
// truncating it), and on any failure the old text is written back from a copy.
platform::Result<void> rewrite_in_place(int fd, std::string_view bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return close_and_fail(fd, errno);
  // The whole current content, when the file lets us read it.
  auto old = read_open_file(fd, static_cast<std::size_t>(st.st_size),
                            std::numeric_limits<std::size_t>::max());
  if (!bytes.empty() &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return close_and_fail(fd, errno);
  if (!pwrite_all(fd, bytes, Stoppable::Yes) ||
      ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0) {
    int saved = errno;
    if (old && pwrite_all(fd, old.value(), Stoppable::No)) {
      if (ftruncate(fd, static_cast<off_t>(old.value().size())) == 0) fsync(fd);
    }
    return close_and_fail(fd, saved);
  }
  if (close(fd) != 0) return os_failure(errno);
  return {};
}

// Writes to a pipe, device or socket as it is, without waiting on it.
platform::Result<void> write_special(int fd, std::string_view bytes) {
  if (!write_all(fd, bytes, Stoppable::No)) return close_and_fail(fd, errno);
  if (close(fd) != 0) return os_failure(errno);
  return {};
}

platform::Result<void> write_in_place(int fd, std::string_view bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return close_and_fail(fd, errno);
  return S_ISREG(st.st_mode) ? rewrite_in_place(fd, bytes) : write_special(fd, bytes);
}

platform::Result<void> open_and_write_in_place(const std::string& path, std::string_view bytes,
                                               int extra_flags) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags,
                0666);
  if (fd < 0) return os_failure(errno);
  return write_in_place(fd, bytes);
}

// Gives `to` the extended attributes of `from`: user attributes and the access ACL must come
// along (false when they cannot); others, such as a security label the system sets, may not.
bool copy_attributes(int from, int to) {
  constexpr const char* kAccessAcl = "system.posix_acl_access";
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::vector<char> names(static_cast<size_t>(size));
  size = flistxattr(from, names.data(), names.size());
  if (size < 0) return false;
  bool has_acl = false;
  for (const char* name = names.data(); name < names.data() + size; name += strlen(name) + 1) {
    std::string_view key = name;
    bool required = key.starts_with("user.") || key == kAccessAcl;
    has_acl = has_acl || key == kAccessAcl;
    ssize_t length = fgetxattr(from, name, nullptr, 0);
    std::vector<char> value(length > 0 ? static_cast<size_t>(length) : 0);
    if (length >= 0) length = fgetxattr(from, name, value.data(), value.size());
    bool copied =
        length >= 0 && fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) == 0;
    if (!copied && required) return false;
  }
  // A default ACL of the folder gave the new file an access ACL the old one did not have.
  if (!has_acl && fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
    return false;
  return true;
}

struct Temporary {
  int fd = -1;
  std::string path;
  // Held locked while the save runs: a temporary nobody holds locked was left by a save that was
  // cut short.
  platform::UniqueFd lock;
};

// The name of a temporary file of ours for the file `name`: "." name "." 8 hex digits "~".
bool is_temporary_name(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + 11 || entry[0] != '.' || !entry.substr(1).starts_with(name) ||
      entry[name.size() + 1] != '.' || entry.back() != '~')
    return false;
  std::string_view digits = entry.substr(name.size() + 2, 8);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporaries beside `target` that saves cut short (by a power cut, say) left:
// only names of ours for this file, regular files of our user, that no running save holds.
void remove_left_temporaries(const std::string& target) {
  const std::string folder = folder_of(target), name = name_of(target);
  platform::DirPtr dir(opendir(folder.c_str()));
  if (!dir) return;
  const int dir_fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    if (!is_temporary_name(entry->d_name, name)) continue;
    if (is_temporary_of_running_save(folder + "/" + entry->d_name)) continue;
    platform::UniqueFd fd(
        openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    unlinkat(dir_fd, entry->d_name, 0);
  }
}

// For a new file, mode 0666 lets the umask (and a default ACL) shape its permissions exactly as
// they would for a file created in place. The stand-in for an existing file is created private
// (0600) and takes the old file's permissions only once written, so the new text of a private
// file is never readable by others, not even for a moment.
std::optional<Temporary> create_temporary(const std::string& target, mode_t mode,
                                          SaveUnderWay& under_way) {
  remove_left_temporaries(target);
  std::string stem = folder_of(target) + "/." + name_of(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x~", g_random_int());
    std::string candidate = stem + suffix;
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      under_way.temporary_made(candidate);
      // A file the umask leaves unreadable to us cannot be locked; it is simply not guarded.
      platform::UniqueFd lock(open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (lock.get() >= 0) flock(lock.get(), LOCK_EX);
      return Temporary{fd, std::move(candidate), std::move(lock)};
    }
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
// Answers nothing when the target's extended attributes could not be carried over.
std::optional<platform::Result<void>> replace_with(Temporary temporary, const std::string& target,
                                                   int existing_fd, const struct stat* existing,
                                                   std::string_view bytes) {
  if (!write_all(temporary.fd, bytes, Stoppable::Yes)) return fail_and_remove(temporary, errno);
  if (existing) {
    if (fchmod(temporary.fd, existing->st_mode & 07777) != 0)
      return fail_and_remove(temporary, errno);
    struct stat created;
    if (fstat(temporary.fd, &created) == 0 && created.st_gid != existing->st_gid) {
      // A group we are not a member of cannot be given; the file then keeps ours.
      if (fchown(temporary.fd, static_cast<uid_t>(-1), existing->st_gid) == 0)
        fchmod(temporary.fd, existing->st_mode & 07777);
    }
    if (!copy_attributes(existing_fd, temporary.fd)) {
      close(temporary.fd);
      unlink(temporary.path.c_str());
      return std::nullopt;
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
  return platform::Result<void>();
}

}  // namespace

platform::Result<void> save_file(const std::string& path, std::string_view bytes, Links links) {
  if (path.empty()) return os_failure(ENOENT);
  if (saves_stopped()) return os_failure(ECANCELED);
  SaveUnderWay under_way;
  const bool follow = links == Links::Follow;
  // Not following, a link is a name to replace: the rename puts the new file in its place.
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  std::string target = path;
  if (follow) {
    auto resolved = resolve_links(path);
    if (!resolved.ok()) return resolved.failure();
    target = std::move(resolved).value();
  }

  struct stat existing;
  bool is_new = false;
  if ((follow ? stat(target.c_str(), &existing) : lstat(target.c_str(), &existing)) != 0) {
    if (errno != ENOENT) return os_failure(errno);
    is_new = true;
  }
  if (is_new || S_ISLNK(existing.st_mode)) {
    auto temporary = create_temporary(target, 0666, under_way);
    // A missing parent folder fails here with error number 2 and nothing is created.
    if (!temporary) return open_and_write_in_place(target, bytes, nofollow);
    return *replace_with(std::move(*temporary), target, -1, nullptr, bytes);
  }

  // Opening the existing file for writing asks the kernel whether we may change it: a file we
  // may not write must be refused, not swapped for a new one by the rename. A pipe or device
  // is opened without waiting for the other end (a pipe nobody reads fails at once); a regular
  // file for reading too, where it allows, so that an in-place rewrite can keep a copy.
  const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nofollow;
  int fd = -1;
  if (S_ISREG(existing.st_mode)) fd = open(target.c_str(), O_RDWR | flags);
  if (fd < 0) fd = open(target.c_str(), O_WRONLY | flags);
  if (fd < 0) return os_failure(errno);
  if (fstat(fd, &existing) != 0) return close_and_fail(fd, errno);

  // Other hard links, another owner, or a device or pipe would not survive a rename.
  bool keep_in_place =
      !S_ISREG(existing.st_mode) || existing.st_nlink > 1 || existing.st_uid != geteuid();
  if (keep_in_place) return write_in_place(fd, bytes);
  auto temporary = create_temporary(target, 0600, under_way);
  if (!temporary) return write_in_place(fd, bytes);
  auto replaced = replace_with(std::move(*temporary), target, fd, &existing, bytes);
  if (!replaced) return write_in_place(fd, bytes);
  close(fd);
  return *replaced;
}

}  // namespace files
