#pragma once

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace platform {

// Owns a file descriptor and closes it once. A close error is lost, which is right for what
// was only read; where it matters (the last step of a save), close by hand and check it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }

  void reset(int fd = -1) {
    if (int old = std::exchange(fd_, fd); old >= 0) ::close(old);
  }
  // Gives the descriptor away without closing it.
  int release() { return std::exchange(fd_, -1); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
// Owns a directory stream (opendir, fdopendir).
using DirPtr = std::unique_ptr<DIR, DirCloser>;

}  // namespace platform
