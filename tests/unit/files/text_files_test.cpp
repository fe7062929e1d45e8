#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/sys_error.h"
#include "files/text_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::entries_of;

using testing_support::exists;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// The path comes from a callable because the temporary folder exists only once the test body runs,
// long after the table of cases is built.
struct ReadCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;  // answers the path to read
  bool ok;
  std::string expected;  // the content, or the reason after "Lecture impossible de {path} : "
};

class TextFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(TextFileRead, AnswersContentOrReason) {
  const ReadCase& c = GetParam();
  TempDir dir;
  std::string path = c.make(dir);
  auto result = files::read_text_file(path);
  if (c.ok) {
    // An ASSERT here, so that a failed read ends the test with its reason before value() is asked
    // for.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), c.expected);
  } else {
    ASSERT_FALSE(result.ok());
    // The path goes into the message exactly as passed in. The Missing case in a folder /tmp/t
    // would read "Lecture impossible de /tmp/t/none.md : No such file or directory (os error 2)".
    EXPECT_EQ(result.error(), "Lecture impossible de " + path + " : " + c.expected);
  }
}

// The returned callable keeps its own copy of the bytes, since the parameter is gone by the time a
// test calls it. A std::string also carries NUL bytes through.
std::function<std::string(const TempDir&)> file_holding(std::string bytes) {
  return [bytes](const TempDir& dir) {
    write_file(dir / "doc.md", bytes);
    return dir / "doc.md";
  };
}

// NulInside passes its length, 6 for a, NUL, b, C3, A9, NUL, because a plain literal would end at
// the first NUL. The three invalid cases fail in different ways: FF occurs nowhere in UTF-8, ED A0
// 80 would encode the surrogate U+D800, and C3 at the end lacks its second byte. ThroughFile first
// creates doc.md and then asks for doc.md/y, which makes the path walk through a regular file.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileRead,
    testing::Values(ReadCase{"Empty", file_holding(""), true, ""},
                    ReadCase{"NulInside", file_holding(std::string("a\0b\xC3\xA9\0", 6)), true,
                             std::string("a\0b\xC3\xA9\0", 6)},
                    ReadCase{"ByteFF", file_holding("ok\xFF"), false, files::kInvalidUtf8},
                    ReadCase{"Surrogate", file_holding("\xED\xA0\x80"), false, files::kInvalidUtf8},
                    ReadCase{"Truncated", file_holding("caf\xC3"), false, files::kInvalidUtf8},
                    ReadCase{"Folder", [](const TempDir& dir) { return dir.path(); }, false,
                             "Is a directory (os error 21)"},
                    ReadCase{"Missing", [](const TempDir& dir) { return dir / "none.md"; }, false,
                             "No such file or directory (os error 2)"},
                    ReadCase{"ThroughFile",
                             [](const TempDir& dir) { return file_holding("x")(dir) + "/y"; },
                             false, "Not a directory (os error 20)"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(TextFileReadEdges, EmptyPathHasTwoBlanksBeforeTheColon) {
  auto result = files::read_text_file("");
  ASSERT_FALSE(result.ok());
  // The empty path gets no wording of its own: "de " and " : " simply meet around nothing, and the
  // reason is the one the system gives for an empty name.
  EXPECT_EQ(result.error(), "Lecture impossible de  : No such file or directory (os error 2)");
}

TEST(TextFileReadEdges, ReadsPastTheSizeTheFileReports) {
  // Files under /proc report a size of 0 yet have content.
  auto result = files::read_text_file("/proc/self/cmdline");
  ASSERT_TRUE(result.ok()) << result.error();
  // Without this check, two empty strings would satisfy the comparison below and hide a reader
  // that trusted the reported size.
  EXPECT_FALSE(result.value().empty());
  EXPECT_EQ(result.value(), read_file("/proc/self/cmdline"));
}

TEST(TextFileReadEdges, LargeFileComesBackWhole) {
  TempDir dir;
  // The content is 12 MiB plus 3 bytes, 12,582,915 in all, with a NUL at index 6,291,457. The last
  // three bytes are swapped for one three-byte character, so the length stays the same and a read
  // that loses even the final byte leaves broken UTF-8.
  std::string content(12 * 1024 * 1024 + 3, 'x');
  content[content.size() / 2] = '\0';
  content.replace(content.size() - 3, 3, "\xE2\x82\xAC");
  write_file(dir / "big.txt", content);
  auto result = files::read_text_file(dir / "big.txt");
  ASSERT_TRUE(result.ok()) << result.error();
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 12 MiB strings.
  EXPECT_TRUE(result.value() == content);
}

TEST(TextFileReadEdges, UnreadableFileIsRefused) {
  TempDir dir;
  write_file(dir / "secret.md", "x");
  // Mode 0600 shuts out everyone but the owner, yet a root process passes that check regardless.
  // The read therefore happens inside run_unprivileged, and its outcome travels back as a string.
  chmod((dir / "secret.md").c_str(), 0600);
  std::string path = dir / "secret.md";
  std::string answer = testing_support::run_unprivileged([&] {
    auto result = files::read_text_file(path);
    // The word "read" can never equal the expected message, so an unexpected success fails the
    // comparison.
    return result.ok() ? std::string("read") : result.error();
  });
  EXPECT_EQ(answer, "Lecture impossible de " + path + " : Permission denied (os error 13)");
}

TEST(TextFileWrite, MissingParentFailsAndCreatesNothing) {
  TempDir dir;
  auto result = files::write_text_file(dir / "missing/doc.md", "text");
  ASSERT_FALSE(result.ok());
  // Unlike the read errors, the write errors do not name the path.
  EXPECT_EQ(result.error(), "Écriture impossible : No such file or directory (os error 2)");
  // An empty folder proves both that the missing parent was not created and that no partial file
  // was left in its place.
  EXPECT_TRUE(entries_of(dir.path()).empty());
}

TEST(TextFileWrite, FolderIsRefused) {
  TempDir dir;
  auto result = files::write_text_file(dir.path(), "text");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Écriture impossible : Is a directory (os error 21)");
}

TEST(TextFileWrite, StoresBytesUnchangedAndLeavesNothingElse) {
  struct Case {
    const char* before;  // nullptr: no file yet
    std::string content;
  };
  // The first case replaces long text with nothing, which would leave old bytes behind if the file
  // were not cut to the new length. The second carries an explicit length so that the bytes after
  // its NUL are kept; CR LF must also survive untranslated. The last two start with no file, and
  // even empty content has to create one.
  const Case cases[] = {
      {"old text that is longer", ""},
      {"old", std::string("new\r\n\0\xEF\xBB\xBF", 8)},
      {nullptr, "fresh"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.before) write_file(dir / "doc.md", c.before);
    auto result = files::write_text_file(dir / "doc.md", c.content);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(read_file(dir / "doc.md"), c.content);
    // The listing must hold the document alone, so a helper file used during the write would have
    // to be gone by now.
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"doc.md"});
  }
}

TEST(TextFileWrite, FollowsLinksAndKeepsThem) {
  struct Case {
    const char* name;
    bool target_exists;
  };
  const Case cases[] = {{"existing target", true}, {"dangling link", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir((dir / "real").c_str(), 0755);
    // In the dangling case the folder real exists but doc.md does not, so the write has to create
    // the file at the far end of the links.
    if (c.target_exists) write_file(dir / "real/doc.md", "old");
    // A relative link, resolved against the link's own folder, through a second link.
    ASSERT_EQ(symlink("real/doc.md", (dir / "hop").c_str()), 0);
    // The chain is link.md to hop by absolute path, then hop to real/doc.md by relative path.
    // Resolving that second step against the process's working directory would miss the target.
    ASSERT_EQ(symlink((dir / "hop").c_str(), (dir / "link.md").c_str()), 0);
    auto result = files::write_text_file(dir / "link.md", "new");
    ASSERT_TRUE(result.ok()) << result.error();
    struct stat st;
    // lstat describes the link itself, where stat would follow it. Moving a finished file over
    // link.md would replace the link with a regular file and fail here; the same check on hop
    // covers stopping one link too early.
    ASSERT_EQ(lstat((dir / "link.md").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir / "hop").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir / "real/doc.md"), "new");
    // Leftovers are looked for beside the real target, not beside the link.
    EXPECT_EQ(entries_of(dir / "real"), std::vector<std::string>{"doc.md"});
  }
}

TEST(TextFileWrite, KeepsModeAndGroupOfExistingFile) {
  // 0604 gives others a right that the group lacks, so it catches code that derives one set of
  // bits from another.
  const mode_t modes[] = {0640, 0600, 0755, 0604};
  for (mode_t mode : modes) {
    TempDir dir;
    std::string path = dir / "doc.md";
    write_file(path, "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    // A uid of -1 leaves the owner alone and changes only the group. The group differs from the
    // one a new file would normally get, so a write that replaces the file must restore it.
    ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), testing_support::unprivileged_gid()), 0);
    ASSERT_TRUE(files::write_text_file(path, "new").ok());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits and keeps permissions plus setuid, setgid and sticky:
    // 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_gid, testing_support::unprivileged_gid());
    EXPECT_EQ(read_file(path), "new");
  }
}

TEST(TextFileWrite, NewFileTakesModeFromUmask) {
  // Each expected mode is 0666 with the mask's bits removed; for instance, 0666 without 027 leaves
  // 0640.
  const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {027, 0640}, {0, 0666}, {077, 0600}};
  for (auto [mask, expected] : cases) {
    TempDir dir;
    mode_t previous = umask(mask);
    auto result = files::write_text_file(dir / "new.md", "x");
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test early and pass the mask on to later tests.
    umask(previous);
    ASSERT_TRUE(result.ok()) << result.error();
    struct stat st;
    ASSERT_EQ(stat((dir / "new.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, expected) << "umask " << mask;
  }
}

// The first three lists describe the folder to build; ext and expected are the question and its
// answer, where the order of expected counts too.
struct ListCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> links;  // name, target
  std::string ext;
  std::vector<std::string> expected;
};

class FolderListing : public testing::TestWithParam<ListCase> {};

TEST_P(FolderListing, ListsMatchingFilesInByteOrder) {
  const ListCase& c = GetParam();
  TempDir dir;
  for (const auto& name : c.files) write_file(dir / name, "x");
  for (const auto& name : c.folders) ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
  // The target is stored as plain text and resolved from the temporary folder, so a link to a name
  // that does not exist can be made as well.
  for (const auto& [name, target] : c.links)
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
  auto result = files::list_dir(dir.path(), c.ext);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), c.expected);
}

// Several cases share these names and differ only in the ending asked for. "md" takes cmd and
// notes.md, ".md" drops cmd, and md.txt never matches because its md is at the front.
const std::vector<std::string> kEndings = {"notes.md", "cmd", "notes.MD", "read.txt", "md.txt"};

// In Links, only the link that leads to a regular file is listed; those leading to a folder or to
// nothing are skipped. Each broken sequence in a name becomes one U+FFFD (EF BF BD), so the
// distinct files x FE and x FF yield two equal entries, and both must stay. Order goes by byte
// value: 10.md before 9.md, capitals before small letters, and the C3 of an accented letter last.
// Literals such as "a\xFF" "b.md" are split because the b would otherwise be read as another hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderListing,
    testing::Values(
        ListCase{
            "EmptyExtSkipsFolders", {"b", ".hidden", "A"}, {"sub"}, {}, "", {".hidden", "A", "b"}},
        ListCase{"EndingIsBytes", kEndings, {}, {}, "md", {"cmd", "notes.md"}},
        ListCase{"EndingIsCaseSensitive", kEndings, {}, {}, "MD", {"notes.MD"}},
        ListCase{"NoDotImplied", kEndings, {}, {}, ".md", {"notes.md"}},
        ListCase{"Links",
                 {"real.md"},
                 {"folder.md"},
                 {{"link.md", "real.md"}, {"dir.md", "folder.md"}, {"broken.md", "gone.md"}},
                 "md",
                 {"link.md", "real.md"}},
        ListCase{"InvalidUtf8Repaired",
                 {"a\xFF"
                  "b.md",
                  "c\xE2\x82.md"},
                 {},
                 {},
                 ".md",
                 {"a\xEF\xBF\xBD"
                  "b.md",
                  "c\xEF\xBF\xBD.md"}},
        ListCase{"EqualAfterRepairBothListed",
                 {"x\xFE", "x\xFF"},
                 {},
                 {},
                 "",
                 {"x\xEF\xBF\xBD", "x\xEF\xBF\xBD"}},
        ListCase{"CodePointOrder",
                 {"9.md", "\xC3\xA9.md", "a.md", "10.md", "B.md"},
                 {},
                 {},
                 "",
                 {"10.md", "9.md", "B.md", "a.md", "\xC3\xA9.md"}},
        ListCase{"NothingMatches", {"a.txt"}, {"b.md"}, {}, "md", {}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(FolderListingErrors, FolderThatCannotBeOpened) {
  TempDir dir;
  write_file(dir / "file.md", "x");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "file.md", "Not a directory (os error 20)"},
      {dir / "missing", "No such file or directory (os error 2)"},
      {"", "No such file or directory (os error 2)"},
  };
  for (const auto& [path, reason] : cases) {
    auto result = files::list_dir(path, "");
    ASSERT_FALSE(result.ok()) << path;
    // The path sits in the middle of this message, so the empty path again leaves two blanks in a
    // row.
    EXPECT_EQ(result.error(), "Lecture du dossier " + path + " impossible : " + reason);
  }
}

// A page can send a path of any length; the messages quote its start and its end.
TEST(QuotedPath, LongPathsAreCutBetweenCharactersAroundAnEllipsis) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"ascii", "/" + std::string(100u << 20, 'd') + "/notes.md"},
      {"three-byte characters", "/" +
                                    [&] {
                                      std::string s;
                                      for (int i = 0; i < 1000; ++i) s += euro;
                                      return s;
                                    }() +
                                    "/notes.md"},
      {"just over", std::string(files::kQuotedPathBytes + 1, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string quoted = files::quoted_path(c.path);
    EXPECT_LE(quoted.size(), files::kQuotedPathBytes);
    EXPECT_GE(quoted.size(), files::kQuotedPathBytes - 6);
    EXPECT_TRUE(files::is_utf8(quoted));
    auto cut = quoted.find(ellipsis);
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(c.path.rfind(quoted.substr(0, cut), 0), 0u);
    EXPECT_TRUE(c.path.ends_with(quoted.substr(cut + ellipsis.size())));
  }
  const std::string fits(files::kQuotedPathBytes, 'y');
  EXPECT_EQ(files::quoted_path(fits), fits);

  const std::string& long_path = cases[0].path;
  auto read = files::read_text_file(long_path);
  auto listed = files::list_dir(long_path, "");
  for (const std::string& error : {read.error(), listed.error()}) {
    EXPECT_LT(error.size(), 400u);
    EXPECT_NE(error.find(files::quoted_path(long_path)), std::string::npos) << error;
  }
}

TEST(Utf8Repair, ReplacesEachMaximalSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  // A run of bytes that begins a valid sequence counts as one error, and a byte that cannot
  // continue it starts the next. E2 82 is a good start of three bytes, giving one replacement.
  // After ED only 80 to 9F may follow, so in ED A0 80 the ED stands alone, and A0 and 80 fail
  // separately, giving three. F4 90 80 80 gives four likewise, since F4 allows only 80 to 8F next.
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\x80", r},
      {"a\xE2\x82z", "a" + r + "z"},        // truncated three-byte sequence
      {"\xF0\x9F\x98", r},                  // truncated four-byte sequence at the end
      {"\xC0\xAF", r + r},                  // overlong: no valid sequence starts with C0
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xE0\x80\x80", r + r + r},          // overlong three-byte form
      {std::string("\0\xFF", 2), std::string("\0", 1) + r},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(files::repair_utf8(bytes), expected);
}

TEST(FolderExists, AnswersOnlyForFolders) {
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  write_file(dir / "file", "x");
  symlink((dir / "sub").c_str(), (dir / "to-sub").c_str());
  symlink((dir / "gone").c_str(), (dir / "broken").c_str());
  // Links are followed, so a link counts by what it leads to, with or without a trailing slash. A
  // missing name, a dangling link, a path through a file and an empty path all answer plain false,
  // with no reason given.
  const std::pair<std::string, bool> cases[] = {
      {dir / "sub", true},     {dir / "to-sub", true},
      {dir / "to-sub/", true}, {dir / "file", false},
      {dir / "gone", false},   {dir / "broken", false},
      {dir / "file/x", false}, {"", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(files::dir_exists(path), expected) << path;
}

}  // namespace
