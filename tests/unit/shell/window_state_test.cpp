#include <gtest/gtest.h>
#include <sys/stat.h>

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
  const std::string path = home / "state/zentrova-plivet/window-state";
  WindowState state{Size{1000, 700}, true, false, 1.33};
  ASSERT_TRUE(shell::save_window_state(path, state));
  EXPECT_EQ(shell::load_window_state(path), state);
  struct stat folder;
  ASSERT_EQ(stat((home / "state/zentrova-plivet").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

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
