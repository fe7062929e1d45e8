// The program's end never cuts file work short: a save under way when it is told to end
// finishes, or past its time is rolled back, and the page hears of it; a command stuck in a
// file system that does not answer does not keep the program. Driven on the program built to
// admit one loopback origin (PLIVET_DEMO_PROGRAM and PLIVET_DEMO_PORT), whose page here only
// saves or reads, on a slow file system.
#include <dirent.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "support/http_server.h"
#include "support/private_bus.h"
#include "support/program.h"
#include "support/slow_fs.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using platform::Json;
using testing_support::HttpServer;
using testing_support::PrivateBus;
using testing_support::Program;
using testing_support::SlowFileSystem;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::XDisplay;

// Its page calls `cmd` with `args` once loaded and reports the outcome at /answer.
std::string page_calling(const std::string& cmd, const Json& args) {
  return "<!doctype html><title>ending</title><script>"
         "const args = " +
         args.dump() +
         ";"
         "if (args.size) args.content = 'n'.repeat(args.size);"
         "const answer = (what) => fetch('/answer?' + encodeURIComponent(JSON.stringify(what)));"
         "window.__PLIVET__.core.invoke(" +
         Json(cmd).dump() +
         ", args).then((ok) => answer({ok}), (err) => answer({err: String(err)}));"
         "</script>";
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  platform::DirPtr dir(opendir(folder.c_str()));
  while (const dirent* entry = dir ? readdir(dir.get()) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The state letter of a process (R, S, D, Z, ...), Z once it is gone.
char state_of(GPid pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  auto paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? 'Z' : line[paren + 2];
}

// The files the threads of a process still hold open (a thread that outlives the main thread
// holds them all).
std::size_t open_files(GPid pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::size_t count = 0;
  for (const std::string& task : names_in(tasks))
    count += names_in(tasks + "/" + task + "/fd").size();
  return count;
}

class Ending : public testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("PLIVET_DEMO_PROGRAM");
    const char* port = std::getenv("PLIVET_DEMO_PORT");
    if (!program || !port) GTEST_SKIP() << "PLIVET_DEMO_PROGRAM and PLIVET_DEMO_PORT unset";
    binary_ = program;
    server_.emplace(std::atoi(port));
  }

  // Starts the program on its own session bus, its page calling `cmd` with `args`.
  void start(const std::string& cmd, const Json& args) {
    server_->page("/", page_calling(cmd, args));
    server_->page("/answer", "");
    bus_.emplace();
    program_ =
        std::make_unique<Program>(binary_, std::vector<std::string>{}, home_,
                                  server_->origin() + "/", std::vector<std::string>{bus_->env()});
  }

  // What the page was answered, once it has been.
  Json answer() {
    std::vector<std::string> queries = server_->queries("/answer");
    if (queries.empty()) return nullptr;
    platform::GCharPtr text(g_uri_unescape_string(queries[0].c_str(), nullptr));
    return Json::parse(text.get(), nullptr, false);
  }

  std::optional<int> exit_status(std::chrono::milliseconds timeout) {
    std::optional<int> status = program_->wait(timeout);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
  }

  std::string binary_;
  std::optional<HttpServer> server_;
  TempDir home_;
  std::optional<PrivateBus> bus_;
  std::unique_ptr<Program> program_;
};

// How a running program is told to end: an end signal, or its session bus going away (a
// logout), which GLib turns into SIGTERM.
struct EndCase {
  const char* name;
  int signal;  // 0: the bus goes
  std::size_t size;
  bool completes;  // false: the save takes longer than the program waits, and is rolled back
};

class SaveAtTheEnd : public Ending, public testing::WithParamInterface<EndCase> {};

TEST_P(SaveAtTheEnd, FinishesOrRollsBackBeforeTheProgramEnds) {
  const EndCase& c = GetParam();
  // 1 MiB a second: the short save takes some 3 s, the long one 24 s.
  SlowFileSystem fs(0, 1024);
  if (!fs.unavailable().empty()) GTEST_SKIP() << fs.unavailable();
  const std::string path = fs.folder() + "/doc.txt";
  testing_support::write_file(path, "old text");
  start("write_text_file", {{"path", path}, {"size", c.size}});
  ASSERT_TRUE(spin_until([&] { return fs.writes_begun() > 1 || !program_->running(); }, 40s))
      << program_->error_output();
  ASSERT_TRUE(program_->running()) << program_->error_output();

  if (c.signal)
    ASSERT_EQ(kill(program_->pid(), c.signal), 0);
  else
    bus_.reset();
  // The program's wait is bounded: 10 s, and the rolling back.
  EXPECT_EQ(exit_status(20s), 0) << program_->error_output();
  const std::string text = testing_support::read_file(path);
  if (c.completes) {
    EXPECT_EQ(text.size(), c.size);
    EXPECT_EQ(answer(), Json::parse(R"({"ok": null})"));
  } else {
    EXPECT_EQ(text, "old text");
    const std::string rolled_back = "Écriture impossible : Operation canceled (os error 125)";
    EXPECT_EQ(answer(), Json({{"err", rolled_back}}));
  }
  EXPECT_EQ(names_in(fs.folder()),
            (std::vector<std::string>{"doc.txt", "reads", "slow.txt", "writes"}));
}

INSTANTIATE_TEST_SUITE_P(Ends, SaveAtTheEnd,
                         testing::Values(EndCase{"SIGTERM", SIGTERM, 3u << 20, true},
                                         EndCase{"SIGINT", SIGINT, 3u << 20, true},
                                         EndCase{"SIGHUP", SIGHUP, 3u << 20, true},
                                         EndCase{"BusGone", 0, 3u << 20, true},
                                         EndCase{"SIGTERMPastTheWait", SIGTERM, 24u << 20, false}),
                         [](const testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

// The kernel lets a thread waiting on a file system's answer go only once it comes: the
// program's main thread leaves at once all the same, and so does everything the program holds
// (its display connection, its name on the bus, its web process, its files).
TEST_F(Ending, ClosingTheWindowEndsTheProgramWhileACallIsStuck) {
  SlowFileSystem fs(60000);
  if (!fs.unavailable().empty()) GTEST_SKIP() << fs.unavailable();
  start("read_text_file", {{"path", fs.file()}});
  ASSERT_TRUE(spin_until([&] { return fs.reads_begun() > 0 || !program_->running(); }, 40s))
      << program_->error_output();
  XDisplay x;
  std::vector<XDisplay::Window> windows = x.windows_of(program_->pid());
  ASSERT_EQ(windows.size(), 1u);
  const auto closed = std::chrono::steady_clock::now();
  x.request_close(windows[0]);

  const GPid pid = program_->pid();
  const bool ended = spin_until([&] { return state_of(pid) == 'Z' && open_files(pid) == 0; }, 10s);
  const auto took = std::chrono::steady_clock::now() - closed;
  EXPECT_TRUE(ended) << "state " << state_of(pid) << ", still holding " << open_files(pid)
                     << " files";
  EXPECT_LT(took, 2s);
  fs.release();
  EXPECT_EQ(exit_status(20s), 0) << program_->error_output();
}

}  // namespace
