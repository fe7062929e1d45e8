// Home folders as people's machines have them: a folder the program needs that is a file, a
// link loop or read-only, and no HOME at all. The program either runs or says in its window and
// on standard error what stands in the way, and ends with status 101; it never crashes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/chroot.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using testing_support::HttpServer;
using testing_support::Program;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::XDisplay;

namespace fs = std::filesystem;

constexpr const char* kHostedPath = "/hosted";

struct OddHome {
  std::vector<std::string> env;
  std::vector<Program::StandIn> stand_ins;
  std::string folder;  // the folder the refusal names
};

OddHome file_at(const TempDir& home, const std::string& file, const std::string& folder) {
  fs::create_directories(fs::path(home / file).parent_path());
  write_file(home / file, "the user's own file");
  return {{}, {}, home / folder};
}

OddHome variable_names_file(const TempDir& home, const std::string& variable) {
  OddHome odd = file_at(home, "named-file", "named-file/zentrova-plivet");
  odd.env = {variable + "=" + home / "named-file"};
  return odd;
}

OddHome read_only(const TempDir& home, const std::string& made, const std::string& folder) {
  fs::create_directories(home / made);
  return {{}, {{"", home / made}}, home / folder};
}

TEST(HomeFolders, AnOddHomeRunsOrIsRefusedInTheWindowWithStatus101) {
  struct Case {
    const char* home;
    std::function<OddHome(const TempDir&)> make;
    const char* refusal;  // what the refusal says is wrong; nullptr where the program runs
  };
  const std::string data = ".local/share/zentrova-plivet", cache = ".cache/zentrova-plivet";
  const Case cases[] = {
      {"its data folder is a file", [&](const TempDir& h) { return file_at(h, data, data); },
       "a file is in its place"},
      {"~/.local/share is a file",
       [&](const TempDir& h) { return file_at(h, ".local/share", data); }, "Not a directory"},
      {"its cache folder is a file", [&](const TempDir& h) { return file_at(h, cache, cache); },
       "a file is in its place"},
      {"its cache folder is a link loop",
       [&](const TempDir& h) {
         fs::create_directories(h / ".cache");
         fs::create_symlink("zentrova-plivet", h / cache);
         return OddHome{{}, {}, h / cache};
       },
       "Too many levels of symbolic links"},
      {"XDG_DATA_HOME names a file",
       [](const TempDir& h) { return variable_names_file(h, "XDG_DATA_HOME"); }, "Not a directory"},
      {"XDG_CACHE_HOME names a file",
       [](const TempDir& h) { return variable_names_file(h, "XDG_CACHE_HOME"); },
       "Not a directory"},
      {"~/.local/share cannot be written",
       [&](const TempDir& h) { return read_only(h, ".local/share", data); },
       "Read-only file system"},
      {"its data folder cannot be written",
       [&](const TempDir& h) { return read_only(h, data, data); }, "Read-only file system"},
      {"no HOME, its folders named by the XDG variables",
       [](const TempDir& h) {
         std::vector<std::string> env = {"HOME"};
         for (const char* kind : {"DATA", "CACHE", "CONFIG", "STATE"})
           env.push_back(std::string("XDG_") + kind + "_HOME=" + h / kind);
         return OddHome{env, {}, ""};
       },
       nullptr},
  };
  HttpServer server;
  server.page(kHostedPath, "<!doctype html><title>hosted</title>");
  XDisplay x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    TempDir home;
    const OddHome odd = c.make(home);
    // A read-only folder is a mount of the program's own, which a chroot cannot make.
    if (!odd.stand_ins.empty() && testing_support::in_chroot()) {
      std::printf("skipped here, in a chroot: %s\n", c.home);
      continue;
    }
    const int hits_before = server.hits(kHostedPath);
    Program program(home, server.origin() + kHostedPath, true, odd.env, odd.stand_ins);
    ASSERT_TRUE(program.started());
    if (!c.refusal) {
      ASSERT_TRUE(
          spin_until([&] { return server.hits(kHostedPath) > hits_before || !program.running(); },
                     std::chrono::seconds(30)))
          << program.error_output();
      EXPECT_TRUE(program.running()) << program.error_output();
      EXPECT_EQ(program.error_output().find("CRITICAL"), std::string::npos)
          << program.error_output();
      continue;
    }
    std::optional<int> status = testing_support::close_refusal_window(program, x);
    const std::string& said = program.error_output();
    EXPECT_NE(said.find("The folder " + odd.folder + ", "), std::string::npos) << said;
    EXPECT_NE(said.find(std::string("cannot be used: ") + c.refusal), std::string::npos) << said;
    ASSERT_TRUE(status && WIFEXITED(*status)) << program.error_output();
    EXPECT_EQ(WEXITSTATUS(*status), 101);
    EXPECT_EQ(server.hits(kHostedPath), hits_before);
  }
}

}  // namespace
