/*
 * Reads a whole file into a string under a byte limit. The path is opened first and type and size
 * come from the descriptor, so checks and reads concern the same file even if the path is replaced
 * meanwhile. That size is only a hint: reading goes on until end of file, an error or the limit.
 */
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

platform::Result<std::string> read_open_file(int fd, std::size_t expected, std::size_t limit) {
  const auto too_large = [limit] {
    return platform::error("file larger than the limit of " + std::to_string(limit) + " bytes");
  };
  if (expected > limit) return too_large();
  // One byte beyond the expected size lets the loop see end of file without regrowing.
  std::string out(expected + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    // The file may have grown since its size was taken; exactly limit bytes still pass.
    if (used > limit) return too_large();
    // An expected size of 0 starts with a 1-byte buffer, which grows to 65536 once full and
    // doubles from there.
    if (used == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 64 * 1024));
    // The explicit offset reads from the start wherever the descriptor's position stands, and does
    // not move it.
    ssize_t n = pread(fd, out.data() + used, out.size() - used, static_cast<off_t>(used));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::error(sys_error_description(errno));
    }
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

platform::Result<std::string> read_regular_file(const std::string& path, std::size_t limit,
                                                Links links) {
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
  return read_open_file(fd, static_cast<std::size_t>(st.st_size), limit);
}

}  // namespace files
