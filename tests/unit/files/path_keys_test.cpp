#include "files/path_keys.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/gobject_ptr.h"

namespace {

TEST(PathKeys, OneKeyPerSpellingOfAPathTakenAsWritten) {
  platform::GCharPtr here(g_get_current_dir());
  const std::string cwd = here.get();
  struct Case {
    const char* path;
    std::string key;
  };
  const Case cases[] = {
      {"/home/ana/notes.md", "/home/ana/notes.md"},
      {"//home///ana/./notes.md", "/home/ana/notes.md"},
      {"/home/ana/", "/home/ana"},
      {"/home/ana/old/../notes.md", "/home/ana/notes.md"},
      {"/../..", "/"},
      {"notes.md", cwd + "/notes.md"},
      {"./sub/../notes.md", cwd + "/notes.md"},
      {"", cwd == "/" ? "/" : cwd},
  };
  for (const Case& c : cases) EXPECT_EQ(files::path_key(c.path), c.key) << c.path;
  EXPECT_EQ(files::folder_key("/home/ana/notes.md"), "/home/ana");
  EXPECT_EQ(files::folder_key("/home/ana/sub/"), "/home/ana");
  EXPECT_EQ(files::folder_key("notes.md"), files::path_key("."));
}

}  // namespace
