/*
 * Checks how a suggested download name becomes the one proposed to the user: first that no folder
 * part survives, then that long names are shortened without splitting a character or losing a
 * usable extension.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/downloads/downloads.h"

namespace {

TEST(DownloadName, KeepsOnlyTheLastComponentOfTheSuggestedName) {
  // Slash and backslash both separate components. When the last one is empty, "." or "..", the
  // name becomes "download"; a leading dot is otherwise kept, as in .profile.
  struct Case {
    const char* suggested;
    const char* proposed;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../.profile", ".profile"},
      {"a/b/c.txt", "c.txt"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"/etc/passwd", "passwd"},
      {"folder/", "download"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"name with blanks.csv", "name with blanks.csv"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell::proposed_download_name(c.suggested), c.proposed) << c.suggested;
}

// GTK's chooser refuses a name longer than a file system takes: it is cut to 255 bytes at a
// character boundary, keeping the extension.
TEST(DownloadName, LongNamesAreCutTo255BytesKeepingTheExtension) {
  const std::string e_acute = "\xc3\xa9";
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += e_acute;
  // Sizes are in bytes. With two-byte characters, .txt leaves 251 of the 255 bytes, which hold 125
  // whole characters (250 bytes), so the result is 254. The 300-letter extension cannot fit, so
  // that name is cut at the end like one without any.
  struct Case {
    const char* name;
    std::string suggested;
    std::string ending;  // what the proposed name ends with
    size_t size;
  } cases[] = {
      {"300 characters", std::string(296, 'r') + ".csv", "r.csv", 255},
      {"exactly 255 bytes", std::string(251, 'r') + ".csv", "r.csv", 255},
      {"two-byte characters, cut between them", accented + ".txt", e_acute + ".txt", 254},
      {"no extension", std::string(300, 'n'), "n", 255},
      {"an extension too long to be one", "n." + std::string(300, 'x'), "x", 255},
      {"in a folder", "folder/" + std::string(296, 'r') + ".csv", "r.csv", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string proposed = shell::proposed_download_name(c.suggested);
    EXPECT_EQ(proposed.size(), c.size);
    EXPECT_TRUE(proposed.ends_with(c.ending)) << proposed;
    // Half a character left at the cut would make this fail even where the size and ending are
    // right.
    EXPECT_TRUE(g_utf8_validate(proposed.data(), static_cast<gssize>(proposed.size()), nullptr));
  }
  EXPECT_EQ(shell::proposed_download_name("short.csv"), "short.csv");
}

}  // namespace
