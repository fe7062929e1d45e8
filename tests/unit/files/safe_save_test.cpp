#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/safe_save.h"
#include "support/child_tests.h"
#include "support/scoped_env.h"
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

// The same number before and after a save means the file was rewritten in place, a new one that
// another file took its name. Answers 0 when the path cannot be examined.
ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A folder and, optionally, a file in it, both owned by the unprivileged user.
void give_to_nobody(const std::string& path, mode_t mode) {
  // Giving a file to another user takes root's rights, so tests that call this cannot pass without
  // them.
  ASSERT_EQ(chown(path.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::string answer_of(const platform::Result<void>& result) {
  return result.ok() ? "saved" : result.error();
}

TEST(SafeSave, WriteFailingPartWayLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool existing;
    bool hard_linked;  // rewritten in place, so the old text must be put back
  };
  const Case cases[] = {{"over an existing file", true, false},
                        {"new file", false, false},
                        {"hard-linked file", true, true}};
  // Shorter than the 8192-byte limit below, so the old text can still be written back in full
  // after the new one has failed.
  const std::string old_content(3000, 'o');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string folder = dir / "docs";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    give_to_nobody(folder, 0755);
    std::string path = folder + "/doc.md";
    std::vector<std::string> names{"doc.md"};
    if (c.existing) {
      write_file(path, old_content);
      give_to_nobody(path, 0644);
    }
    if (c.hard_linked) {
      ASSERT_EQ(link(path.c_str(), (folder + "/other.md").c_str()), 0);
      names.push_back("other.md");
    }
    std::string answer = run_unprivileged([&] {
      // Going past the limit raises SIGXFSZ, which by default kills the process; ignored, it lets
      // the write fail with EFBIG instead. Of the 65536 bytes only the first 8192 fit, so the
      // failure comes with the text partly written.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{8192, 8192};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
      return answer_of(files::save_file(path, std::string(64 * 1024, 'n')));
    });
    EXPECT_EQ(answer, "File too large (os error 27)");
    if (c.existing) {
      EXPECT_TRUE(read_file(path) == old_content);
      EXPECT_EQ(entries_of(folder), names);
    } else {
      EXPECT_TRUE(entries_of(folder).empty());
    }
  }
}

// Run only as the child of the test below: one save of the file it names.
TEST(SafeSave, DISABLED_TracedSave) {
  // The DISABLED_ prefix keeps ordinary runs from starting this; disk_steps_of_save asks for it by
  // name and passes the path in this variable.
  const char* path = std::getenv("PLIVET_TRACED_SAVE");
  ASSERT_NE(path, nullptr);
  ASSERT_TRUE(files::save_file(path, "new text").ok());
}

// What the kernel was asked to do to the files of `folder` during a save, in order, as strace
// reports it: "sync <path>" for an fsync or fdatasync, "rename <from> <to>".
std::vector<std::string> disk_steps_of_save(const std::string& folder, const std::string& path) {
  const std::string trace = folder + ".trace";
  auto child = testing_support::run_child_tests(
      // The leak checker cannot run under a tracer.
      "SafeSave.DISABLED_TracedSave", {"ASAN_OPTIONS="},
      {"PLIVET_TRACED_SAVE=" + path, "ASAN_OPTIONS=detect_leaks=0"},
      {"strace", "-f", "-qq", "-y", "-o", trace, "-e",
       "trace=fsync,fdatasync,rename,renameat,renameat2"});
  EXPECT_TRUE(child.passed) << child.output;
  // With -y strace prints the path behind a descriptor, so "fsync(5</d/t>) = 0" becomes "sync
  // /d/t". A failed call does not end in "= 0" and is left out.
  const std::regex sync(R"re((?:fsync|fdatasync)\(\d+<([^>]*)>\) = 0)re");
  // Takes rename, renameat and renameat2 alike: renameat2(AT_FDCWD, "/d/t", AT_FDCWD, "/d/doc.md",
  // 0) = 0 becomes "rename /d/t /d/doc.md". Whatever strace prints between AT_FDCWD and the comma
  // is passed over.
  const std::regex rename(
      R"re(rename(?:at2?)?\((?:AT_FDCWD[^,]*, )?"([^"]*)", (?:AT_FDCWD[^,]*, )?"([^"]*)".*= 0)re");
  std::vector<std::string> steps;
  std::istringstream lines(read_file(trace));
  unlink(trace.c_str());
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, sync) && m[1].str().starts_with(folder))
      steps.push_back("sync " + m[1].str());
    else if (std::regex_search(line, m, rename) && m[2].str().starts_with(folder))
      steps.push_back("rename " + m[1].str() + " " + m[2].str());
  }
  return steps;
}

// A crash or power cut right after a save must find either the old text or the new one: the
// new text is on disk before it is renamed over the old, and the rename is on disk (the folder
// synced) before the save answers.
TEST(SafeSave, SyncsTheNewTextBeforeTheRenameAndTheFolderAfter) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over an existing file" : "new file");
    TempDir dir;
    const std::string path = dir / "doc.md";
    if (existing) write_file(path, "old text");
    std::vector<std::string> steps = disk_steps_of_save(dir.path(), path);
    ASSERT_EQ(read_file(path), "new text");
    auto renamed = std::find_if(steps.begin(), steps.end(),
                                [](const std::string& s) { return s.starts_with("rename "); });
    ASSERT_NE(renamed, steps.end()) << testing::PrintToString(steps);
    // Cuts out the middle word: in "rename /d/t /d/doc.md" the last blank is at 11, so 11 - 7 = 4
    // characters from position 7 give "/d/t".
    const std::string temporary = renamed->substr(7, renamed->rfind(' ') - 7);
    EXPECT_EQ(*renamed, "rename " + temporary + " " + path);
    // The search stops at the rename, so a sync that comes later does not count; reaching
    // `renamed` means none was found. The folder's sync is likewise looked for only from the
    // rename on.
    EXPECT_NE(std::find(steps.begin(), renamed, "sync " + temporary), renamed)
        << "the new text is not synced before the rename: " << testing::PrintToString(steps);
    EXPECT_NE(std::find(renamed, steps.end(), "sync " + dir.path()), steps.end())
        << "the folder is not synced after the rename: " << testing::PrintToString(steps);
  }
}

// A save cut short (by a power cut, say) leaves its temporary file: the next save of that file
// removes it, and nothing else, not even the temporary of a save another program is running.
TEST(SafeSave, TemporaryLeftByASaveCutShortGoesAtTheNextSave) {
  TempDir dir;
  write_file(dir / "doc.md", "old");
  for (const char* name : {".doc.md.0badf00d~", ".doc.md.1badf00d~", ".other.md.2badf00d~",
                           ".doc.md.notours~", ".doc.md.3BADF00D~", ".doc.md.0badf00d"})
    write_file(dir / name, "left");
  ASSERT_EQ(mkdir((dir / ".doc.md.4badf00d~").c_str(), 0700), 0);
  ASSERT_EQ(symlink("doc.md", (dir / ".doc.md.5badf00d~").c_str()), 0);
  // Held as a running save holds its own.
  int held = open((dir / ".doc.md.1badf00d~").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  ASSERT_TRUE(files::save_file(dir / "doc.md", "new").ok());
  close(held);
  EXPECT_EQ(read_file(dir / "doc.md"), "new");
  EXPECT_EQ(entries_of(dir.path()),
            (std::vector<std::string>{".doc.md.0badf00d", ".doc.md.1badf00d~", ".doc.md.3BADF00D~",
                                      ".doc.md.4badf00d~", ".doc.md.5badf00d~", ".doc.md.notours~",
                                      ".other.md.2badf00d~", "doc.md"}));
}

// Renaming a new file over doc.md would leave other.md behind with the old text.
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

TEST(SafeSave, FileOfAnotherUserKeepsItsOwner) {
  TempDir dir;
  std::string path = dir / "doc.md";
  write_file(path, "old");
  give_to_nobody(path, 0640);
  ino_t before = inode_of(path);
  // A new file would belong to the user who saves, not to the one who owns the old file, so the
  // old one has to be rewritten to keep its owner.
  ASSERT_TRUE(files::save_file(path, "new").ok());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, unprivileged_uid());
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
  // Both files exist until the rename, so their inode numbers are sure to differ.
  EXPECT_NE(inode_of(path), before);
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"doc.md"});
}

TEST(SafeSave, FolderWithoutWriteAccessIsWrittenInPlace) {
  TempDir dir;
  std::string folder = dir / "shared";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);  // root's, so nobody cannot add a file
  std::string path = folder + "/doc.md";
  // Longer than the new text on purpose: written over without cutting the file to 3 bytes, it
  // would read "new text".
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

// a and b point at each other, so following them never reaches a real file; both links must
// survive the refusal.
TEST(SafeSave, LinkLoopIsRefused) {
  TempDir dir;
  ASSERT_EQ(symlink((dir / "b").c_str(), (dir / "a").c_str()), 0);
  ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "b").c_str()), 0);
  EXPECT_EQ(answer_of(files::save_file(dir / "a", "x")),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"a", "b"}));
}

// Not following links, the link itself gives way to the new file; where no new file can be
// made beside it, the save fails rather than write through it.
TEST(SafeSave, LinkNotFollowedIsReplacedAndItsTargetKept) {
  TempDir dir;
  std::string folder = dir / "state";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(dir / "target", "target text");
  const std::string path = folder + "/doc";
  // The second target does not exist: a save that followed the link would create it.
  for (const char* points_to : {"../target", "../missing"}) {
    SCOPED_TRACE(points_to);
    ASSERT_EQ(symlink(points_to, path.c_str()), 0);
    ASSERT_TRUE(files::save_file(path, "new", files::Links::DoNotFollow).ok());
    struct stat st;
    // lstat examines the name itself, where stat would follow a link left in place.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(read_file(dir / "target"), "target text");
    EXPECT_FALSE(testing_support::exists(dir / "missing"));
    ASSERT_EQ(unlink(path.c_str()), 0);
  }

  ASSERT_EQ(symlink("../target", path.c_str()), 0);
  // The target is writable and the folder takes no new file, so the rule against following links
  // is all that keeps the target's text.
  give_to_nobody(dir / "target", 0666);
  give_to_nobody(folder, 0555);
  std::string answer = run_unprivileged(
      [&] { return answer_of(files::save_file(path, "new", files::Links::DoNotFollow)); });
  EXPECT_EQ(answer, "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(dir / "target"), "target text");
}

TEST(SafeSave, StandInIsNeverReadableByOthers) {
  // A watcher that looks at every file appearing in the folder, as another user could.
  TempDir dir;
  std::string path = dir / "private.md";
  write_file(path, "secret");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Non-blocking, so the watcher's loop gets to look at `done`: a read without events answers -1,
  // and the inner loop is skipped.
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  std::atomic<bool> done{false};
  std::vector<mode_t> seen;
  std::thread watcher([&] {
    alignas(inotify_event) char buffer[4096];
    while (!done) {
      ssize_t n = read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + at);
        struct stat st;
        // The file may have been renamed by now; then stat fails and nothing is recorded for it.
        if (event->len && stat((dir / event->name).c_str(), &st) == 0)
          seen.push_back(st.st_mode & 0777);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  // Under this mask a file created with mode 0666 would show up as 0644, so a missing restriction
  // is visible. The 64 MiB of text give the watcher time to look at the new file while it is being
  // written.
  mode_t old_umask = umask(022);
  auto saved = files::save_file(path, std::string(64 * 1024 * 1024, 'n'));
  umask(old_umask);
  done = true;
  // `seen` has no lock, so it is read only after the join.
  watcher.join();
  close(watch);
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_FALSE(seen.empty()) << "the watcher saw no new file";
  for (mode_t mode : seen) EXPECT_EQ(mode & 077, 0u) << std::oct << mode;
}

std::optional<std::string> attribute(const std::string& path, const char* name) {
  // The first call asks only for the size, the second fetches the value. Nothing is answered when
  // either fails, as for an attribute that is not set.
  ssize_t size = getxattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string value(static_cast<size_t>(size), '\0');
  size = getxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<size_t>(size));
  return value;
}

TEST(SafeSave, ExtendedAttributesAndAclSurvive) {
  TempDir dir;
  std::string path = dir / "doc.md";
  write_file(path, "old");
  ASSERT_EQ(setxattr(path.c_str(), "user.origin", "zentrova", 8, 0), 0);
  ASSERT_EQ(std::system(("setfacl -m u:nobody:r " + path).c_str()), 0);
  auto acl = attribute(path, "system.posix_acl_access");
  ASSERT_TRUE(acl.has_value());
  ino_t before = inode_of(path);

  ASSERT_TRUE(files::save_file(path, "new").ok());
  // A rewrite in place would keep the attributes anyway; only on a new file do the checks below
  // show that they are carried over.
  EXPECT_NE(inode_of(path), before) << "not the replacing path";
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(attribute(path, "user.origin"), std::optional<std::string>("zentrova"));
  EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
  // The user the ACL names can still read it, as before the save.
  EXPECT_EQ(run_unprivileged([&] { return read_file(path); }), "new");
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"doc.md"});
}

// A file system of 64 KiB of its own, mounted for the test.
class SmallDisk {
 public:
  // Mounting needs privileges the test may not have, so a failure is kept as the reason for
  // skipping rather than reported as an error.
  SmallDisk() {
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  // The unmount comes before dir_ is destroyed, as members go after this body. MNT_DETACH lets it
  // succeed even with a file still open.
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_; }
  std::string operator/(std::string_view name) const { return dir_ / name; }
  // Takes all the space that is left.
  void fill() {
    // Writes until the disk refuses; should open fail, the first write to -1 fails too and ends
    // the loop.
    int fd = open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(SafeSave, FullDiskKeepsTheOldTextOfAFileRewrittenInPlace) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why_not();
  const std::string old_content(8192, 'o');
  write_file(disk / "doc.md", old_content);
  ASSERT_EQ(link((disk / "doc.md").c_str(), (disk / "other.md").c_str()), 0);
  disk.fill();
  // 40 KiB would fit on an empty disk of 64 KiB, but with the filler there the file has its own 8
  // KiB and no more. The old text therefore has to go back into that same space.
  EXPECT_EQ(answer_of(files::save_file(disk / "doc.md", std::string(40 * 1024, 'n'))),
            "No space left on device (os error 28)");
  EXPECT_TRUE(read_file(disk / "doc.md") == old_content);
  // A smaller text fits in the old one's place.
  EXPECT_EQ(answer_of(files::save_file(disk / "doc.md", "short")), "saved");
  EXPECT_EQ(read_file(disk / "other.md"), "short");
}

}  // namespace
