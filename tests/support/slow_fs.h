#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace testing_support {

// A file system that answers slowly (plivet_slow_fs), mounted on a fresh folder while the
// object lives: reads of its one file are answered after `delay_ms`, or at once after
// release(). Other files can be made and written there, in memory, at `write_kib_per_s` when
// given (until release() too). Everything else it answers at once.
class SlowFileSystem {
 public:
  static constexpr std::string_view kContent = "answered slowly\n";

  explicit SlowFileSystem(int delay_ms, int write_kib_per_s = 0);
  ~SlowFileSystem();
  SlowFileSystem(const SlowFileSystem&) = delete;
  SlowFileSystem& operator=(const SlowFileSystem&) = delete;

  // Empty once mounted; otherwise why it could not be (no /dev/fuse here, the mount refused).
  const std::string& unavailable() const { return unavailable_; }

  // The folder it is mounted on, and its slow file.
  const std::string& folder() const { return mount_; }
  std::string file() const { return mount_ + "/slow.txt"; }
  // How many writes have begun, waiting ones included.
  long writes_begun() const;
  // How many reads of it have begun, waiting ones included.
  static long reads_begun(const std::string& file);
  long reads_begun() const { return reads_begun(file()); }

  // Answers the waiting reads, and every later one, at once.
  void release();

 private:
  TempDir dir_;
  std::string mount_;
  GPid pid_ = 0;
  int input_fd_ = -1;
  std::string unavailable_;
};

}  // namespace testing_support
