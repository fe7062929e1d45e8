#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/startup/startup.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::CurrentFolder;

using testing_support::TempDir;
using testing_support::write_file;

// Takes the strings by value because argv points into them, and they must live until the call
// returns. The closing nullptr is not counted in argc, as in the arguments of main.
std::optional<std::string> launch_file(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return shell::launch_file_from_args(static_cast<int>(args.size()), argv.data());
}

TEST(LaunchFileCapture, FirstArgumentNamingARegularFile) {
  TempDir dir;
  write_file(dir / "doc.md", "# x\n");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "doc.md").c_str(), (dir / "link.md").c_str()), 0);
  // A relative target is resolved from the folder that holds the link, here the same one as
  // doc.md.
  ASSERT_EQ(symlink("doc.md", (dir / "relative-link.md").c_str()), 0);
  // symlink does not check its target, so this works although gone.md does not exist.
  ASSERT_EQ(symlink((dir / "gone.md").c_str(), (dir / "broken.md").c_str()), 0);
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "folder-link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  write_file(dir / "\xFFnot-utf8.md", "x");
  // The rows with relative paths depend on this. "./sub/../doc.md" also needs the folder sub
  // created above, since the path is walked through it.
  CurrentFolder here(dir.path());

  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program's own path
    std::optional<std::string> expected;
  };
  // A first argument that names no file ends the search: missing.md followed by an existing doc.md
  // gives nothing.
  const Case cases[] = {
      {"no argument", {}, std::nullopt},
      {"existing file", {dir / "doc.md"}, dir / "doc.md"},
      {"further arguments ignored", {dir / "doc.md", "--x", dir / "missing"}, dir / "doc.md"},
      {"folder", {dir / "sub"}, std::nullopt},
      {"missing path", {dir / "missing.md"}, std::nullopt},
      {"missing first, existing second", {dir / "missing.md", dir / "doc.md"}, std::nullopt},
      {"empty argument", {""}, std::nullopt},
      {"relative path kept as typed", {"doc.md"}, "doc.md"},
      {"relative path not normalised", {"./sub/../doc.md"}, "./sub/../doc.md"},
      {"doubled slash kept", {dir.path() + "//doc.md"}, dir.path() + "//doc.md"},
      {"link to a file is the link's path", {dir / "link.md"}, dir / "link.md"},
      {"relative link", {"relative-link.md"}, "relative-link.md"},
      {"broken link", {dir / "broken.md"}, std::nullopt},
      {"link to a folder", {dir / "folder-link"}, std::nullopt},
      {"pipe", {dir / "pipe"}, std::nullopt},
      {"device", {"/dev/null"}, std::nullopt},
      {"name not UTF-8", {dir / "\xFFnot-utf8.md"}, std::nullopt},
      {"tilde not expanded", {"~/doc.md"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first entry is the program's own path; the arguments proper start after it.
    std::vector<std::string> args = {"/usr/bin/zentrova-plivet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(launch_file(args), c.expected);
  }
}

// A later launch's words, read in the running program, whose working folder is another.
TEST(LaunchFileCapture, LaterLaunchTakesTheFirstFileAmongItsWordsAgainstItsFolder) {
  TempDir dir;
  write_file(dir / "doc.md", "x");
  write_file(dir / "other.md", "y");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string cwd;
    std::optional<std::string> expected;
  };
  // Unlike the program's own arguments, words that are not files are skipped: sub is a folder and
  // missing.md is absent, so other.md wins over the later doc.md. The working folder is left alone
  // here, so relative names can only be found through cwd.
  const Case cases[] = {
      {"none", {}, dir.path(), std::nullopt},
      {"absolute", {dir / "doc.md"}, "/", dir / "doc.md"},
      {"relative to the launch's folder", {"doc.md"}, dir.path(), dir / "doc.md"},
      {"first file after a folder and a missing one",
       {"sub", "missing.md", "other.md", "doc.md"},
       dir.path(),
       dir / "other.md"},
      {"only folders", {dir / "sub"}, dir.path(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::launch_file_among(c.words, c.cwd), c.expected);
  }
}

// A first argument that is no launch file is named with why, for the window to tell; one the
// user may not read is none either.
TEST(LaunchFileCapture, AnArgumentThatCannotBeOpenedIsNamedWithWhy) {
  TempDir dir;
  write_file(dir / "doc.md", "x");
  write_file(dir / "secret.md", "x");
  ASSERT_EQ(chmod((dir / "secret.md").c_str(), 0200), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> reason;  // none: it is the launch file
  };
  const Case cases[] = {
      {"a readable file", dir / "doc.md", std::nullopt},
      {"a missing file", dir / "nothere.md", "No such file or directory"},
      {"a folder", dir / "sub", "it is a folder"},
      {"a pipe", dir / "pipe", "it is not a regular file"},
      {"a name that is not UTF-8", dir / "\xFFx.md", "its name is not UTF-8 text"},
      {"a file the user may not read", dir / "secret.md", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As a user other than root, whom no permission stops.
    std::string answer = testing_support::run_unprivileged([&] {
      std::string program = "/usr/bin/zentrova-plivet", path = c.path;
      char* argv[] = {program.data(), path.data(), nullptr};
      auto file = shell::unopenable_launch_file(2, argv);
      std::string taken = shell::launch_file_from_args(2, argv).value_or("");
      if (!file) return "launch file " + taken;
      return file->path + ": " + file->reason + (taken.empty() ? "" : " (taken all the same)");
    });
    EXPECT_EQ(answer, c.reason ? c.path + ": " + *c.reason : "launch file " + c.path);
  }
}

// Not even the program's path is given. The array has a single entry, so a reader that went to
// argv[1] without checking argc would leave it.
TEST(LaunchFileCapture, NoArgumentsAtAll) {
  char* argv[] = {nullptr};
  EXPECT_EQ(shell::launch_file_from_args(0, argv), std::nullopt);
}

}  // namespace
