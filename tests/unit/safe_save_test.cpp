/*
 * Checks that save_file either stores the whole new text or leaves the old state, and which way it
 * writes. An ordinary file is replaced by a new one, which changes its inode, while hard links,
 * another user's file or a closed folder make it write in place. The tests tell the two apart by
 * inode and look for leftovers by listing the folder. Giving files to the unprivileged user needs
 * the right to chown, so the tests have to run as root.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/safe_save.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::entries_of;

using testing_support::read_file;
using testing_support::run_unprivileged;
using testing_support::TempDir;
using testing_support::unprivileged_gid;
using testing_support::unprivileged_uid;
using testing_support::write_file;

// Answers 0 when stat fails, so two missing files would compare as equal; use it only on paths
// that are known to exist.
ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A folder and, optionally, a file in it, both owned by the unprivileged user.
void give_to_nobody(const std::string& path, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Folds success and failure into one string, the form in which run_unprivileged hands back a
// result.
std::string answer_of(const platform::Result<void>& result) {
  return result.ok() ? "saved" : result.error();
}

// Makes the write itself fail after it has begun, with and without an older file at the path.
TEST(SafeSave, WriteFailingPartWayLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool existing;
  };
  const Case cases[] = {{"over an existing file", true}, {"new file", false}};
  const std::string old_content(3000, 'o');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string folder = dir / "docs";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    give_to_nobody(folder, 0755);
    std::string path = folder + "/doc.md";
    if (c.existing) {
      write_file(path, old_content);
      give_to_nobody(path, 0644);
    }
    std::string answer = run_unprivileged([&] {
      // The default action of SIGXFSZ would end the process at the size limit. Ignored, it lets
      // the write fail with EFBIG, error 27, which save_file can report.
      signal(SIGXFSZ, SIG_IGN);
      // Files may grow to 8192 bytes and the new text has 65536, so the failure comes after a part
      // could have been written.
      rlimit limit{8192, 8192};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
      return answer_of(files::save_file(path, std::string(64 * 1024, 'n')));
    });
    EXPECT_EQ(answer, "File too large (os error 27)");
    if (c.existing) {
      EXPECT_TRUE(read_file(path) == old_content);
      // A temporary file left by the failed save would show up as a second entry.
      EXPECT_EQ(entries_of(folder), std::vector<std::string>{"doc.md"});
    } else {
      EXPECT_TRUE(entries_of(folder).empty());
    }
  }
}

// Replacing doc.md by rename would give it a new inode and leave other.md with "old". Writing in
// place keeps both names on one file, so the text is read back through the other name.
TEST(SafeSave, HardLinkedFileIsRewrittenInPlace) {
  TempDir dir;
  write_file(dir / "doc.md", "old");
  ASSERT_EQ(link((dir / "doc.md").c_str(), (dir / "other.md").c_str()), 0);
  ino_t before = inode_of(dir / "doc.md");
  ASSERT_TRUE(files::save_file(dir / "doc.md", "new").ok());
  EXPECT_EQ(inode_of(dir / "doc.md"), before);
  EXPECT_EQ(read_file(dir / "other.md"), "new");
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"doc.md", "other.md"}));
}

// A replacement file would belong to the user who saves, here the one running the test. The
// unchanged inode shows that owner and mode were kept by writing into the existing file.
TEST(SafeSave, FileOfAnotherUserKeepsItsOwner) {
  TempDir dir;
  std::string path = dir / "doc.md";
  write_file(path, "old");
  give_to_nobody(path, 0640);
  ino_t before = inode_of(path);
  ASSERT_TRUE(files::save_file(path, "new").ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, unprivileged_uid());
  // The mask drops the file type bits and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(read_file(path), "new");
}

TEST(SafeSave, OwnFileIsReplacedWhole) {
  // The ordinary case goes through a new file, so a reader holding the old one keeps it.
  TempDir dir;
  std::string path = dir / "doc.md";
  write_file(path, "old");
  ino_t before = inode_of(path);
  ASSERT_TRUE(files::save_file(path, "new").ok());
  // The old file still holds its inode while the new one is written, so the two numbers cannot be
  // the same.
  EXPECT_NE(inode_of(path), before);
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"doc.md"});
}

TEST(SafeSave, FolderWithoutWriteAccessIsWrittenInPlace) {
  TempDir dir;
  std::string folder = dir / "shared";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);  // root's, so nobody cannot add a file
  std::string path = folder + "/doc.md";
  // The old text is longer than the new: without cutting the file to length, writing "new" over
  // "old text" would leave "new text".
  write_file(path, "old text");
  give_to_nobody(path, 0644);
  std::string answer = run_unprivileged([&] { return answer_of(files::save_file(path, "new")); });
  EXPECT_EQ(answer, "saved");
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(entries_of(folder), std::vector<std::string>{"doc.md"});
}

TEST(SafeSave, RefusalsLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    mode_t folder_mode;
    bool file_exists;
    mode_t file_mode;
    const char* expected;
  };
  const Case cases[] = {
      // The folder would allow the rename, but the file's own bits forbid writing.
      {"read-only file", 0755, true, 0444, "Permission denied (os error 13)"},
      {"new file in read-only folder", 0555, false, 0, "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string folder = dir / "docs";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string path = folder + "/doc.md";
    if (c.file_exists) {
      write_file(path, "old");
      give_to_nobody(path, c.file_mode);
    }
    give_to_nobody(folder, c.folder_mode);
    // This has to run unprivileged, because root passes over permission bits and both saves would
    // succeed.
    std::string answer = run_unprivileged([&] { return answer_of(files::save_file(path, "new")); });
    EXPECT_EQ(answer, c.expected);
    if (c.file_exists) {
      EXPECT_EQ(read_file(path), "old");
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.file_mode);
      EXPECT_EQ(entries_of(folder), std::vector<std::string>{"doc.md"});
    } else {
      EXPECT_TRUE(entries_of(folder).empty());
    }
  }
}

// Link a points to b and b back to a, so there is no file at the end to write. Both links must
// remain: the save may not put a regular file in place of one.
TEST(SafeSave, LinkLoopIsRefused) {
  TempDir dir;
  ASSERT_EQ(symlink((dir / "b").c_str(), (dir / "a").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "b").c_str()), 0);
  EXPECT_EQ(answer_of(files::save_file(dir / "a", "x")),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
