/*
 * Checks how the window's size, state and zoom are saved to a file and read back. Loading reports
 * no error: what cannot be used comes back as the default WindowState, or as the default of the
 * one value at fault. The tests cover the round trip, damaged text, files too large or of the
 * wrong kind, and the choice between the saved and the configured size.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/habits/window_state.h"
#include "support/temp_dir.h"

namespace {

using shell::Size;
using shell::WindowState;
using testing_support::TempDir;

TEST(WindowStateFile, SavedStateReadsBackInAPrivateFolder) {
  TempDir home;
  // Neither folder level exists yet, so saving has to create both.
  const std::string path = home / "state/zentrova-plivet/window-state";
  WindowState state{Size{1000, 700}, true, false, 1.33};
  ASSERT_TRUE(shell::save_window_state(path, state));
  EXPECT_EQ(shell::load_window_state(path), state);
  struct stat folder;
  ASSERT_EQ(stat((home / "state/zentrova-plivet").c_str(), &folder), 0);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Values fail one at a time: maximized=perhaps keeps the size, and zoom=1,5 gives zoom 1.0 while
// fullscreen stays true. Width and height count only as a pair, so a missing height or a width of
// -5 drops both.
TEST(WindowStateFile, WhatCannotBeUsedReadsAsNotSaved) {
  struct Case {
    const char* text;
    WindowState expected;
  } cases[] = {
      {"", {}},
      {"not a key file\n", {}},
      {"[window]\nwidth=900\n", {}},
      {"[window]\nwidth=-5\nheight=700\n", {}},
      {"[window]\nwidth=900\nheight=700\nmaximized=perhaps\n", {Size{900, 700}}},
      {"[window]\nfullscreen=true\n[view]\nzoom=1,5\n", {std::nullopt, false, true, 1.0}},
      {"[view]\nzoom=40\n", {}},
      {"[view]\nzoom=nan\n", {}},
      {"[view]\nzoom=0.5\n", {std::nullopt, false, false, 0.5}},
  };
  TempDir home;
  for (const Case& c : cases) {
    testing_support::write_file(home / "window-state", c.text);
    EXPECT_EQ(shell::load_window_state(home / "window-state"), c.expected) << c.text;
  }
  EXPECT_EQ(shell::load_window_state(home / "missing"), WindowState{});
}

// Only a regular file of at most 64 KiB is read, and a link there is neither read through nor
// written through: the program replaces the link with its own file.
TEST(WindowStateFile, OnlyASmallRegularFileIsReadAndALinkIsReplaced) {
  const std::string kSaved = "[window]\nwidth=900\nheight=700\n";
  const WindowState saved{Size{900, 700}};
  // kSaved padded with a comment line to `size` bytes.
  auto padded = [&](size_t size) {
    // The two bytes taken off are the "#" and the newline. kSaved has 30 bytes, so a size of 65536
    // gets 65504 times "x". The size must be at least 32, or the unsigned subtraction wraps round.
    std::string comment = "#" + std::string(size - kSaved.size() - 2, 'x') + "\n";
    return kSaved + comment;
  };
  TempDir home;
  const std::string path = home / "window-state";
  struct Case {
    const char* name;
    std::function<void()> make;
    WindowState expected;
  } cases[] = {
      {"at the limit", [&] { testing_support::write_file(path, padded(64 * 1024)); }, saved},
      {"one byte over", [&] { testing_support::write_file(path, padded(64 * 1024 + 1)); }, {}},
      {"8 GiB, sparse",
       [&] {
         testing_support::write_file(path, kSaved);
         // Lengthens the file with a hole that takes hardly any disk space. The valid text stays
         // at the start, so only the size can be the ground for refusal. off_t{8} is there because
         // 8 << 30 does not fit a 32-bit int.
         ASSERT_EQ(truncate(path.c_str(), off_t{8} << 30), 0);
       },
       {}},
      {"a folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, {}},
      {"a link to a saved state",
       [&] {
         testing_support::write_file(home / "elsewhere", kSaved);
         ASSERT_EQ(symlink("elsewhere", path.c_str()), 0);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The path may hold a file, a folder or nothing. A link would be removed itself and its target
    // kept.
    std::filesystem::remove_all(path);
    c.make();
    EXPECT_EQ(shell::load_window_state(path), c.expected);
  }

  // The last row left the link at this path, and saving now meets it. A row added after it would
  // take that away.
  const WindowState next{Size{1000, 720}, true, false, 1.1};
  ASSERT_TRUE(shell::save_window_state(path, next));
  struct stat st;
  // lstat looks at the entry itself; stat would follow a remaining link and report a regular file
  // too.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is still there";
  EXPECT_EQ(testing_support::read_file(home / "elsewhere"), kSaved) << "written through the link";
  EXPECT_EQ(shell::load_window_state(path), next);
}

// A size that does not fit is not trimmed but replaced as a whole. 1000 x 1200 is too high for
// 1050 and 640 x 700 is narrower than 800, so both give 1280 x 800. A size equal to the work area
// still fits.
TEST(WindowStateFile, RestoredSizeFitsTheWorkAreaAndTheMinimum) {
  const Size configured{1280, 800}, minimum{800, 600};
  struct Case {
    std::optional<Size> saved;
    std::optional<Size> work_area;
    Size expected;
  } cases[] = {
      {Size{1000, 700}, Size{1920, 1050}, Size{1000, 700}},
      {Size{1920, 1050}, Size{1920, 1050}, Size{1920, 1050}},
      {Size{20000, 20000}, Size{1920, 1050}, configured},
      {Size{1000, 1200}, Size{1920, 1050}, configured},
      {Size{640, 700}, Size{1920, 1050}, configured},
      {Size{1000, 700}, std::nullopt, Size{1000, 700}},
      {std::nullopt, Size{1920, 1050}, configured},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::restored_size(c.saved, configured, minimum, c.work_area), c.expected)
        << (c.saved ? c.saved->width : 0) << " x " << (c.saved ? c.saved->height : 0);
}

}  // namespace
