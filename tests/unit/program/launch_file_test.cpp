#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "files/sys_error.h"
#include "program/launch_file.h"
#include "support/temp_dir.h"

namespace {

using testing_support::CurrentFolder;

using program::LaunchFileState;
using testing_support::TempDir;
using testing_support::write_file;

const program::DocumentRef kPage{"main", 1};

constexpr const char* kPoisoned = "lock: poisoned lock: another task failed inside";

void poison(LaunchFileState& state) {
  try {
    auto held = state.slot().lock();
    ASSERT_TRUE(held.ok());
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

TEST(LaunchFileHandOff, WithoutLaunchFileAnswersNull) {
  LaunchFileState state(std::nullopt);
  for (int call = 0; call < 2; ++call) {
    auto answer = program::open_from_arg(state, kPage);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_TRUE(answer.value().is_null());
  }
}

TEST(LaunchFileHandOff, HandsTheFileOverOnce) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {{"text", "# Titre\n\xC3\xA9t\xC3\xA9\n"}, {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "doc.md", c.content);
    LaunchFileState state(dir / "doc.md");
    auto first = program::open_from_arg(state, kPage);
    ASSERT_TRUE(first.ok()) << first.error();
    nlohmann::json expected = {{"path", dir / "doc.md"}, {"content", c.content}};
    EXPECT_EQ(first.value(), expected);
    EXPECT_EQ(first.value().dump(), "{\"content\":" + nlohmann::json(c.content).dump() +
                                        ",\"path\":\"" + (dir / "doc.md") + "\"}");
    auto second = program::open_from_arg(state, kPage);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second.value().is_null());
  }
}

// The file a page took comes back to the same window's next document (a reload, a crashed web
// process), once each; a later launch's file takes its place; a file that is gone is let go.
TEST(LaunchFileHandOff, TheWindowsNextDocumentGetsTheTakenFileAgain) {
  using program::DocumentRef;
  TempDir dir;
  write_file(dir / "a.md", "A");
  write_file(dir / "b.md", "B");
  LaunchFileState state(dir / "a.md");
  struct Step {
    const char* name;
    DocumentRef caller;
    const char* gives;  // the file's content, or null
    std::function<void()> before = nullptr;
  };
  const Step steps[] = {
      {"first document", {"main", 1}, "A"},
      {"first document again", {"main", 1}, nullptr},
      {"reloaded", {"main", 2}, "A"},
      {"reloaded, again", {"main", 2}, nullptr},
      {"another window", {"other", 7}, nullptr},
      {"a later launch's file",
       {"main", 2},
       "B",
       [&] { ASSERT_TRUE(program::offer_launch_file(state, dir / "b.md").ok()); }},
      {"reloaded after that", {"main", 3}, "B"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) step.before();
    auto answer = program::open_from_arg(state, step.caller);
    ASSERT_TRUE(answer.ok()) << answer.error();
    if (step.gives)
      EXPECT_EQ(answer.value().value("content", ""), step.gives);
    else
      EXPECT_TRUE(answer.value().is_null()) << answer.value();
  }
  unlink((dir / "b.md").c_str());
  auto gone = program::open_from_arg(state, {"main", 4});
  ASSERT_FALSE(gone.ok());
  auto after = program::open_from_arg(state, {"main", 5});
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_TRUE(after.value().is_null());
}

TEST(LaunchFileHandOff, RelativePathStaysAsGiven) {
  TempDir dir;
  write_file(dir / "notes.md", "hi");
  CurrentFolder here(dir.path());
  LaunchFileState state(std::string("notes.md"));
  auto answer = program::open_from_arg(state, kPage);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().dump(), R"({"content":"hi","path":"notes.md"})");
}

TEST(LaunchFileHandOff, FailedReadStillEmptiesTheSlot) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"deleted after start",
       [](const TempDir& dir) {
         write_file(dir / "doc.md", "x");
         unlink((dir / "doc.md").c_str());
         return dir / "doc.md";
       },
       "No such file or directory (os error 2)"},
      {"not UTF-8",
       [](const TempDir& dir) {
         write_file(dir / "doc.md", "\xFF\xFE");
         return dir / "doc.md";
       },
       files::kInvalidUtf8},
      {"now a folder", [](const TempDir& dir) { return dir.path(); },
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = c.make(dir);
    LaunchFileState state(path);
    auto first = program::open_from_arg(state, kPage);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "Lecture impossible de " + path + " : " + c.reason);
    auto second = program::open_from_arg(state, kPage);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(second.value().is_null());
  }
}

TEST(LaunchFileHandOff, PoisonedLockIsReportedEveryTime) {
  TempDir dir;
  write_file(dir / "doc.md", "x");
  LaunchFileState state(dir / "doc.md");
  poison(state);
  for (int call = 0; call < 2; ++call) {
    auto answer = program::open_from_arg(state, kPage);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), kPoisoned);
  }
}

TEST(LaunchFileHandOff, ExactlyOneOfManyThreadsGetsTheFile) {
  TempDir dir;
  write_file(dir / "doc.md", "x");
  LaunchFileState state(dir / "doc.md");
  std::atomic<int> objects{0}, nulls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto answer = program::open_from_arg(state, kPage);
      if (answer.ok() && answer.value().is_object()) ++objects;
      if (answer.ok() && answer.value().is_null()) ++nulls;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(objects.load(), 1);
  EXPECT_EQ(nulls.load(), 7);
}

}  // namespace
