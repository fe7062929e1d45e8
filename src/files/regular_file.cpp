#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "files/sys_error.h"
#include "platform/fd.h"

namespace files {

namespace {

// Reads everything up to end of file, but never more than `limit`; errno is left set on
// failure. `too_large` says that the file grew past the limit while it was read.
bool read_all(int fd, std::size_t expected, std::size_t limit, std::string& out, bool& too_large) {
  // One byte beyond the expected size lets the loop see end of file without regrowing.
  out.resize(expected + 1);
  std::size_t used = 0;
  for (;;) {
    if (used > limit) {
      too_large = true;
      return false;
    }
    if (used == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 64 * 1024));
    ssize_t n = read(fd, out.data() + used, out.size() - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return true;
}

}  // namespace

platform::Result<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                                Links links) {
  const std::string too_large = "file larger than the limit of " + std::to_string(limit) + " bytes";
  // Without O_NONBLOCK, opening a pipe waits for a writer; only regular files are read.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::DoNotFollow) flags |= O_NOFOLLOW;
  int fd = open(path.c_str(), flags);
  if (fd < 0) return platform::error(sys_error_description(errno));
  platform::UniqueFd closer(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return platform::error(sys_error_description(errno));
  if (S_ISDIR(st.st_mode)) return platform::error(sys_error_description(EISDIR));
  if (!S_ISREG(st.st_mode)) return platform::error(kNotRegularFile);
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return platform::error(too_large);
  std::string content;
  bool grew = false;
  if (!read_all(fd, static_cast<std::size_t>(st.st_size), limit, content, grew))
    return platform::error(grew ? too_large : sys_error_description(errno));
  return content;
}

}  // namespace files
