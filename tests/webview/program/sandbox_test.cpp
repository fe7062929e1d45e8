// The web process in WebKit's sandbox: a mount namespace of its own, a seccomp filter and
// none of the user's files; and what the program does where the sandbox cannot start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/sandbox.h"
#include "platform/web_context.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/web_processes.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>

namespace {

using testing_support::HttpServer;
using testing_support::Program;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;
using testing_support::write_file;
using testing_support::XDisplay;

constexpr const char* kHostedPath = "/hosted";
constexpr const char* kHostedPage = "<!doctype html><title>hosted</title><p>hosted</p>";

std::string mount_namespace(pid_t pid) {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ignored);
}

std::string status_field(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return "";
}

// Every file and folder a process sees below `folder`, as paths relative to it.
std::vector<std::string> seen_below(pid_t pid, const std::string& folder) {
  const std::filesystem::path root = "/proc/" + std::to_string(pid) + "/root" + folder;
  std::vector<std::string> seen;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    seen.push_back(std::filesystem::relative(it->path(), root).string());
  return seen;
}

// The test command found that this machine cannot make the sandbox at all (a plain chroot):
// what needs a running sandbox cannot be seen here.
#define SKIP_WHERE_NO_SANDBOX_CAN_START()                                      \
  do {                                                                         \
    if (const char* why = std::getenv("PLIVET_TESTS_WITHOUT_SANDBOX"))         \
      GTEST_SKIP() << "the web sandbox cannot start on this machine: " << why; \
  } while (false)

// The user's files of every kind a page must never reach, planted in `home`.
void plant_private_files(const TempDir& home) {
  for (const char* file :
       {"notes.txt", "Documents/budget.md", ".ssh/id_ed25519", ".cache/other-program/cached",
        ".config/other-program/settings", ".local/share/other-program/data",
        ".config/zentrova-plivet/config.json"}) {
    std::filesystem::create_directories(std::filesystem::path(home / file).parent_path());
    write_file(home / file, "private");
  }
}

TEST(Sandbox, TheWebProcessHasItsOwnMountsASeccompFilterAndNoneOfHome) {
  SKIP_WHERE_NO_SANDBOX_CAN_START();
  HttpServer server;
  server.page(kHostedPath, kHostedPage);
  TempDir home;
  plant_private_files(home);
  Program program(home, server.origin() + kHostedPath, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(spin_until([&] { return server.hits(kHostedPath) > 0 || !program.running(); },
                         std::chrono::seconds(30)))
      << program.error_output();
  ASSERT_TRUE(program.running()) << program.error_output();

  std::vector<pid_t> web = testing_support::web_processes_of(program.pid());
  ASSERT_FALSE(web.empty());
  // The HTTP cache is there, where the web process cannot change what a later start is given.
  const std::string http_cache =
      std::string(".cache/zentrova-plivet/") + platform::kWebsiteCache + "/WebKitCache";
  EXPECT_TRUE(std::filesystem::is_directory(home / http_cache));
  for (pid_t pid : web) {
    SCOPED_TRACE(pid);
    EXPECT_NE(mount_namespace(pid), mount_namespace(program.pid()));
    EXPECT_EQ(status_field(pid, "Seccomp"), "2");
    // Inside, the home folder holds the program's own folders at most: WebKit keeps its
    // media keys in the data folder and reaches the whole cache folder of the process.
    for (const std::string& path : seen_below(pid, home.path())) {
      bool own = false;
      for (const char* folder : {".cache", ".local", ".local/share"}) own = own || path == folder;
      for (const char* folder : {".cache/zentrova-plivet", ".local/share/zentrova-plivet"})
        own = own || path == folder || path.rfind(std::string(folder) + "/", 0) == 0;
      EXPECT_TRUE(own) << path << " is visible to the web process";
      EXPECT_EQ(path.find("WebKitCache"), std::string::npos)
          << path << " is visible to the web process";
    }
  }
  EXPECT_EQ(program.error_output().find("without the sandbox"), std::string::npos)
      << program.error_output();
}

// The web views of the tests run sandboxed too, so what they show holds under the sandbox.
TEST(Sandbox, TheTestsPagesRunSandboxed) {
  SKIP_WHERE_NO_SANDBOX_CAN_START();
  TestApp t;
  TestApp::set_test_page("sandboxed", kHostedPage);
  ASSERT_TRUE(t.load(std::string(testing_support::kTestScheme) + "://localhost/sandboxed"));
  EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(platform::web_context()));
  std::vector<pid_t> web = testing_support::web_processes_of(getpid());
  ASSERT_FALSE(web.empty());
  for (pid_t pid : web) {
    EXPECT_NE(mount_namespace(pid), mount_namespace(getpid())) << pid;
    EXPECT_EQ(status_field(pid, "Seccomp"), "2") << pid;
  }
}

// bubblewrap as a system without user namespaces has it.
constexpr const char* kRefusingBubblewrap =
    "#!/bin/sh\n"
    "echo 'bwrap: No permissions to create new namespace, likely because the kernel does not "
    "allow non-privileged user namespaces.' >&2\n"
    "exit 1\n";

TEST(Sandbox, WhereItCannotStartTheProgramSaysSoAndRunsWithoutItOnlyWhenAsked) {
  // Its bubblewrap stand-in is mounted over the real one, in a mount namespace of its own.
  SKIP_WHERE_NO_SANDBOX_CAN_START();
  TempDir tools;
  write_file(tools / "bwrap", kRefusingBubblewrap);
  std::filesystem::permissions(tools / "bwrap", std::filesystem::perms::owner_all);
  const std::vector<Program::StandIn> refusing = {{tools / "bwrap", "/usr/bin/bwrap"}};
  HttpServer server;
  server.page(kHostedPath, kHostedPage);

  {
    SCOPED_TRACE("not asked: no page, the reason on standard error and in a window");
    TempDir home;
    Program program(home, server.origin() + kHostedPath, true, {"ZENTROVA_DISABLE_SANDBOX="},
                    refusing);
    ASSERT_TRUE(program.started());
    XDisplay x;
    std::optional<int> status = testing_support::close_refusal_window(program, x);
    const std::string& said = program.error_output();
    EXPECT_NE(said.find("the web sandbox cannot start"), std::string::npos) << said;
    EXPECT_NE(said.find("No permissions to create new namespace"), std::string::npos) << said;
    EXPECT_NE(said.find("ZENTROVA_DISABLE_SANDBOX=1"), std::string::npos) << said;
    ASSERT_TRUE(status && WIFEXITED(*status)) << program.error_output();
    EXPECT_EQ(WEXITSTATUS(*status), 101);
    EXPECT_EQ(server.hits(kHostedPath), 0);
    EXPECT_TRUE(testing_support::web_processes_of(program.pid()).empty());
  }
  {
    SCOPED_TRACE("asked: the page, unsandboxed, and it is said");
    TempDir home;
    Program program(home, server.origin() + kHostedPath, true, {"ZENTROVA_DISABLE_SANDBOX=1"},
                    refusing);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(spin_until([&] { return server.hits(kHostedPath) > 0 || !program.running(); },
                           std::chrono::seconds(30)))
        << program.error_output();
    EXPECT_NE(program.error_output().find(
                  "web pages run without the sandbox, as ZENTROVA_DISABLE_SANDBOX=1 asks"),
              std::string::npos)
        << program.error_output();
    std::vector<pid_t> web = testing_support::web_processes_of(program.pid());
    ASSERT_FALSE(web.empty());
    EXPECT_EQ(mount_namespace(web[0]), mount_namespace(program.pid()));
  }
}

// WebKit lays the pages out in the web process; the file is written outside it.
TEST(Sandbox, PrintingToAFileWritesTheFile) {
  TestApp t({.visible = true});
  TestApp::set_test_page("print", "<!doctype html><h1>Quarterly table</h1>");
  ASSERT_TRUE(t.load(std::string(testing_support::kTestScheme) + "://localhost/print"));
  TempDir dir;
  const std::string pdf = dir / "table.pdf";
  platform::GObjectPtr<WebKitPrintOperation> operation =
      platform::GObjectPtr<WebKitPrintOperation>::adopt(
          webkit_print_operation_new(t.page().view()));
  platform::GObjectPtr<GtkPrintSettings> settings =
      platform::GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  platform::GCharPtr uri(g_filename_to_uri(pdf.c_str(), nullptr, nullptr));
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  webkit_print_operation_set_print_settings(operation.get(), settings.get());
  struct Outcome {
    bool finished = false;
    std::string failure;
  } outcome;
  g_signal_connect_swapped(operation.get(), "finished",
                           G_CALLBACK(+[](Outcome* o) { o->finished = true; }), &outcome);
  g_signal_connect_swapped(operation.get(), "failed", G_CALLBACK(+[](Outcome* o, GError* error) {
                             o->failure = error ? error->message : "failed";
                           }),
                           &outcome);
  webkit_print_operation_print(operation.get());
  ASSERT_TRUE(spin_until([&] { return outcome.finished; })) << "printing did not finish";
  EXPECT_EQ(outcome.failure, "");
  ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(pdf); }));
  std::string bytes = testing_support::read_file(pdf);
  EXPECT_TRUE(bytes.starts_with("%PDF-")) << bytes.substr(0, 16);
  EXPECT_GT(bytes.size(), 1000u);
}

}  // namespace
