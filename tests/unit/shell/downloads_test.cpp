#include <gtest/gtest.h>

#include "shell/downloads/downloads.h"

namespace {

TEST(DownloadName, KeepsOnlyTheLastComponentOfTheSuggestedName) {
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

}  // namespace
