#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "support/slow_fs.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/ticker.h"
#include "support/wait.h"

namespace {

using platform::Json;
using testing_support::SlowFileSystem;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;
using testing_support::Ticker;

constexpr const char* kPage = "plivet-test://localhost/files.html";
// Long enough that a read answered before the test lets it go can only be a read that held
// up the whole program until its file system answered.
constexpr int kSlowMs = 40000;

void load_page(TestApp& t) {
  TestApp::set_test_page("files.html", "<!doctype html><title>files</title>");
  ASSERT_TRUE(t.load(kPage));
}

// Sends `cmd` without waiting; its outcome lands in window.__settled in the order calls settle.
void send(TestApp& t, const std::string& cmd, const Json& args) {
  auto r = t.run(
      "window.__settled = window.__settled || [];"
      "window.__PLIVET__.core.invoke(" +
      Json(cmd).dump() + ", " + args.dump() + ").then(v => __settled.push({cmd: " +
      Json(cmd).dump() + ", ok: v}), e => __settled.push({cmd: " + Json(cmd).dump() +
      ", err: String(e)})); return 0;");
  ASSERT_TRUE(r.ok) << r.error;
}

Json settled(TestApp& t) {
  auto r = t.run("return window.__settled ?? [];");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

TEST(SlowFiles, ReadWaitingOnItsFileSystemHoldsUpOnlyTheCallsOnItsFile) {
  SlowFileSystem fs(kSlowMs);
  if (!fs.unavailable().empty()) GTEST_SKIP() << fs.unavailable();
  TempDir healthy;
  testing_support::write_file(healthy / "notes.md", "x");
  TestApp t;
  load_page(t);

  send(t, "read_text_file", {{"path", fs.file()}});
  ASSERT_TRUE(spin_until([&] { return fs.reads_begun() > 0; })) << "the read never began";
  // The same file, spelt another way: it waits for the first read.
  const std::string file = fs.file(), folder = file.substr(0, file.rfind('/'));
  send(t, "read_text_file", {{"path", folder + "//./slow.txt"}});
  send(t, "list_dir", {{"path", healthy.path()}, {"ext", ""}});
  send(t, "dir_exists", {{"path", "/"}});

  Ticker ticker;
  ASSERT_TRUE(spin_until([&] { return settled(t).size() == 2; }))
      << "calls on other files waited for the stalled one: " << settled(t);
  // Calls on different paths answer in whichever order they end.
  Json early = settled(t);
  std::sort(early.begin(), early.end(),
            [](const Json& a, const Json& b) { return a["cmd"] < b["cmd"]; });
  EXPECT_EQ(early, Json::parse(R"([{"cmd": "dir_exists", "ok": true},
                                   {"cmd": "list_dir", "ok": ["notes.md"]}])"));
  ASSERT_TRUE(spin_until([&] { return ticker.ticks() >= 50; }));
  // Generous for a loaded machine; a main loop waiting on the read would not tick at all.
  EXPECT_LT(ticker.longest_gap_ms(), 2000);
  EXPECT_EQ(fs.reads_begun(), 1) << "the second read of the file did not wait for the first";

  fs.release();
  ASSERT_TRUE(spin_until([&] { return settled(t).size() == 4; }));
  const Json slow = {{"cmd", "read_text_file"}, {"ok", "answered slowly\n"}};
  EXPECT_EQ(settled(t)[2], slow);
  EXPECT_EQ(settled(t)[3], slow);
  EXPECT_EQ(fs.reads_begun(), 2);
}

TEST(SlowFiles, FileCommandsSentAtOnceRunInTheOrderSent) {
  TempDir dir;
  const std::string path = dir / "order.txt";
  TestApp t;
  load_page(t);
  // The first write is much the longest: run side by side, it would end last and win, and the
  // listing after it would not see the file.
  auto r = t.run("const invoke = window.__PLIVET__.core.invoke, path = " + Json(path).dump() +
                     ", folder = " + Json(dir.path()).dump() +
                     ";"
                     "return await Promise.all(["
                     "  invoke('list_dir', {path: folder, ext: ''}),"
                     "  invoke('write_text_file', {path, content: 'first '.repeat(4 << 20)}),"
                     "  invoke('write_text_file', {path, content: 'second'}),"
                     "  invoke('read_text_file', {path}),"
                     "  invoke('list_dir', {path: folder + '/', ext: ''})]);",
                 60000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json::parse(R"([[], null, null, "second", ["order.txt"]])"));
  EXPECT_EQ(testing_support::read_file(path), "second");
}

// Run in a process of its own by the test below: starts a read that its file system never
// answers, then closes the window as the user does.
TEST(SlowFiles, DISABLED_ClosesWhileReadWaits) {
  const char* file = std::getenv("PLIVET_SLOW_FILE");
  ASSERT_TRUE(file);
  TestApp t;
  load_page(t);
  send(t, "read_text_file", {{"path", file}});
  ASSERT_TRUE(spin_until([&] { return SlowFileSystem::reads_begun(file) > 0; }));
  t.page().request_close();
  ASSERT_TRUE(spin_until([&] { return t.runtime().windows().empty(); }));
}

// The kernel lets a process whose thread waits on a FUSE answer go only once that answer has
// come, so what the program must do is end everything else: its main thread leaves, and the
// process is a zombie until its file system answers.
TEST(SlowFiles, ClosingTheWindowEndsTheProgramWhileAReadWaits) {
  SlowFileSystem fs(kSlowMs);
  if (!fs.unavailable().empty()) GTEST_SKIP() << fs.unavailable();
  platform::GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  ASSERT_TRUE(self);
  std::string filter = "--gtest_filter=SlowFiles.DISABLED_ClosesWhileReadWaits";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.get(), filter.data(), disabled.data(), nullptr};
  platform::GStrvPtr env(
      g_environ_setenv(g_get_environ(), "PLIVET_SLOW_FILE", fs.file().c_str(), TRUE));
  GPid pid = 0;
  platform::ErrorSlot error;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, env.get(),
                            GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                        G_SPAWN_STDERR_TO_DEV_NULL),
                            nullptr, nullptr, &pid, error.out()))
      << error.message();
  // Its main thread has ended once the process shows as a zombie.
  auto state = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? 'Z' : line[paren + 2];
  };
  const bool ended =
      spin_until([&] { return state() == 'Z'; }, std::chrono::milliseconds(kSlowMs / 2));
  EXPECT_EQ(fs.reads_begun(), 1);
  fs.release();
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  g_spawn_close_pid(pid);
  EXPECT_TRUE(ended) << "the program stayed until its read was answered";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the closing test failed: " << status;
}

}  // namespace
