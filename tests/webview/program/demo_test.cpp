#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/chroot.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/web_processes.h"
#include "support/window_text.h"

// The bundled demo editor as scripts/run.sh runs it: served by scripts/demo-server.py on a
// loopback port, shown by the program built with that origin admitted. scripts/test.sh builds
// that program and names it and its port in PLIVET_DEMO_PROGRAM and PLIVET_DEMO_PORT. The test
// works the window as a user would, with the keyboard, and reads what the page shows through
// the clipboard.

namespace {

using testing_support::Program;
using testing_support::read_file;
using testing_support::shown_once;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::XDisplay;
using testing_support::xdotool;

// A table with alignments, escaped pipes (one after an escaped backslash), a cell with spaces
// and a cell of markup that would write a file if it ever ran, in the form the demo writes.
constexpr const char* kTable = R"md(Courses de la semaine

| Article    | Qté | Note                                                                                             |
| ---------- | --: | :----------------------------------------------------------------------------------------------- |
| Pommes     |   3 | a \| b                                                                                           |
| Poires bio |  12 | \\\|                                                                                             |
| Markup     |   1 | <img src=x onerror="__PLIVET__.core.invoke('write_text_file', {path: 'pwned', content: 'ran'})"> |

Fin.
)md";

// The same with "3" changed to "1000": the column widens, its alignment row too.
constexpr const char* kEdited = R"md(Courses de la semaine

| Article    |  Qté | Note                                                                                             |
| ---------- | ---: | :----------------------------------------------------------------------------------------------- |
| Pommes     | 1000 | a \| b                                                                                           |
| Poires bio |   12 | \\\|                                                                                             |
| Markup     |    1 | <img src=x onerror="__PLIVET__.core.invoke('write_text_file', {path: 'pwned', content: 'ran'})"> |

Fin.
)md";

constexpr const char* kMarkup =
    R"md(<img src=x onerror="__PLIVET__.core.invoke('write_text_file', {path: 'pwned', content: 'ran'})">)md";

// scripts/demo-server.py, started as the run command starts it; ready once it says it serves.
class DemoServer {
 public:
  explicit DemoServer(const std::string& port, const std::string& stand_in = "") {
    std::vector<std::string> args = {"python3", "-u", PLIVET_DEMO_SERVER, port};
    if (!stand_in.empty()) args.push_back(stand_in);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    platform::ErrorSlot error;
    started_ = g_spawn_async_with_pipes(
        nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
        nullptr, nullptr, &pid_, nullptr, &fds_[0], &fds_[1], error.out());
    if (!started_) {
      ADD_FAILURE() << "cannot start the demo server: " << error.message();
      return;
    }
    for (int fd : fds_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    g_child_watch_add(
        pid_, [](GPid, gint, gpointer data) { *static_cast<bool*>(data) = true; }, &ended_);
    spin_until([&] {
      drain();
      return ended_ || output_.find("serving ") != std::string::npos;
    });
  }
  ~DemoServer() {
    if (started_ && !ended_) {
      kill(pid_, SIGTERM);
      spin_until([&] { return ended_; }, std::chrono::seconds(5));
    }
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    if (started_) g_spawn_close_pid(pid_);
  }
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  bool serving() const { return !ended_ && output_.find("serving ") != std::string::npos; }
  // The address it serves, as it said.
  std::string url() const {
    size_t at = output_.find("serving ") + 8;
    return output_.substr(at, output_.find('\n', at) - at);
  }
  const std::string& output() const { return output_; }

 private:
  void drain() {
    char buffer[1024];
    ssize_t n;
    for (int fd : fds_)
      while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
        output_.append(buffer, static_cast<size_t>(n));
  }

  bool started_ = false;
  bool ended_ = false;
  GPid pid_ = 0;
  int fds_[2] = {-1, -1};  // its standard output and error
  std::string output_;
};

// Identifies one version of a file: the safe save puts a new file in place.
struct Version {
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const Version& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

Version version_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, st.st_mtim};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Demo : public testing::Test {
 protected:
  void SetUp() override {
    const char* program = std::getenv("PLIVET_DEMO_PROGRAM");
    const char* port = std::getenv("PLIVET_DEMO_PORT");
    if (!program || !port) GTEST_SKIP() << "PLIVET_DEMO_PROGRAM and PLIVET_DEMO_PORT unset";
    program_path_ = program;
    port_ = port;
    server_ = std::make_unique<DemoServer>(port_);
    ASSERT_TRUE(server_->serving()) << server_->output();
  }

  // Starts the program on the file `name` of the home folder, holding `content`, pointed at
  // the demo; answers its window once mapped. With `wrapper`, the program is started by it
  // (its words, then the program's).
  XDisplay::Window start(const std::string& name, const std::string& content,
                         std::vector<std::string> wrapper = {}) {
    testing_support::write_file(home_ / name, content);
    std::string binary = program_path_;
    std::vector<std::string> args = {name};
    if (!wrapper.empty()) {
      binary = wrapper.front();
      args = {wrapper.begin() + 1, wrapper.end()};
      args.insert(args.end(), {program_path_, name});
    }
    program_ = std::make_unique<Program>(binary, args, home_, "http://127.0.0.1:" + port_ + "/");
    if (!program_->started() || !x_.get()) return 0;
    std::vector<XDisplay::Window> windows;
    spin_until(
        [&] {
          windows = x_.windows_of(program_->pid());
          return !windows.empty() || !program_->running();
        },
        std::chrono::seconds(30));
    EXPECT_EQ(windows.size(), 1u) << program_->error_output();
    return windows.size() == 1 ? windows[0] : 0;
  }

  // Presses `keys` and waits until the file is written anew; answers whether it was.
  bool saved_after(XDisplay::Window window, const std::string& path,
                   const std::vector<std::string>& keys) {
    const Version before = version_of(path);
    std::vector<std::string> words = {"windowfocus", "--sync", std::to_string(window), "key"};
    words.insert(words.end(), keys.begin(), keys.end());
    return xdotool(words) && spin_until([&] { return !(version_of(path) == before); });
  }

  std::string program_path_;
  std::string port_;
  std::unique_ptr<DemoServer> server_;
  TempDir home_;
  XDisplay x_;
  std::unique_ptr<Program> program_;
};

TEST_F(Demo, ShowsTheLaunchFilesTableAndSavesItByteForByte) {
  const std::string file = home_ / "courses.md";
  const XDisplay::Window window = start("courses.md", kTable);
  ASSERT_NE(window, 0u);

  // The grid shows every cell as its text: the escaped pipes as pipes, the markup as the
  // characters it is made of.
  const std::string shown = shown_once(window, "Poires bio");
  for (const char* row : {"Article\tQté\tNote", "Pommes\t3\ta | b", "Poires bio\t12\t\\\\|"})
    EXPECT_TRUE(contains(shown, row)) << row << "\nnot in:\n" << shown << program_->error_output();
  EXPECT_TRUE(contains(shown, std::string("Markup\t1\t") + kMarkup)) << shown;
  EXPECT_TRUE(contains(shown, "courses.md")) << shown;

  // Saved without an edit: the same bytes, written anew.
  ASSERT_TRUE(saved_after(window, file, {"ctrl+s"})) << "the file was not saved";
  EXPECT_EQ(read_file(file), kTable);

  // One cell edited from the keyboard: from the header's first cell down one row, right one
  // cell, typed over, committed with Enter, saved with Ctrl+S.
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window), "key", "Down", "Right"}));
  ASSERT_TRUE(xdotool({"type", "1000"}));
  ASSERT_TRUE(saved_after(window, file, {"Return", "ctrl+s"})) << "the edit was not saved";
  EXPECT_EQ(read_file(file), kEdited);

  // The markup never ran.
  EXPECT_FALSE(testing_support::exists(home_ / "pwned"));
}

// A file without a table is shown as text and saved back as it was read, carriage returns
// and all, when it was not edited.
TEST_F(Demo, KeepsAFileWithoutATableAsItIs) {
  constexpr const char* kText = "Liste\r\n\r\n- pommes | poires\r\n- <b>gras</b>\r\n";
  const std::string file = home_ / "liste.txt";
  const XDisplay::Window window = start("liste.txt", kText);
  ASSERT_NE(window, 0u);
  const std::string shown = shown_once(window, "holds no Markdown table");
  ASSERT_TRUE(contains(shown, "liste.txt holds no Markdown table; it is shown as text.")) << shown;
  ASSERT_TRUE(saved_after(window, file, {"ctrl+s"})) << "the file was not saved";
  EXPECT_EQ(read_file(file), kText);
}

// Whether some file under `folder` holds `text`, as UTF-8 or as UTF-16 (how web storage may
// keep its values).
bool stored_under(const std::string& folder, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = read_file(entry.path().string());
    if (contains(bytes, text) || contains(bytes, wide)) return true;
  }
  return false;
}

// The editor keeps a draft of its unsaved edits as they are made, and offers it back when the
// web process has ended and the program reloaded the page, and when the program was killed.
TEST_F(Demo, KeepsADraftOfUnsavedEditsAndOffersItBackAfterACrashAndAfterAKill) {
  const std::string file = home_ / "courses.md";
  XDisplay::Window window = start("courses.md", kTable);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(contains(shown_once(window, "Poires bio"), "Pommes\t3\t"));
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window), "key", "Down", "Right"}));
  ASSERT_TRUE(xdotool({"type", "1000"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(contains(shown_once(window, "(edited)"), "Pommes\t1000\t"));

  ASSERT_GT(testing_support::kill_web_processes_of(program_->pid()), 0);
  std::string shown = shown_once(window, "were kept");
  EXPECT_TRUE(contains(
      shown, "The page stopped and was reloaded. The unsaved edits of courses.md were kept."))
      << shown;
  EXPECT_TRUE(contains(shown, "Pommes\t3\t")) << "the file was not shown again:\n" << shown;
  // The offer has the focus: Enter restores the edits, which are not saved.
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window), "key", "Return"}));
  shown = shown_once(window, "Restored the unsaved edits of courses.md.");
  EXPECT_TRUE(contains(shown, "Pommes\t1000\t")) << shown;
  EXPECT_TRUE(contains(shown, "(edited)")) << shown;
  EXPECT_EQ(read_file(file), kTable);

  // Killed with the edits unsaved, once the draft is on the disk.
  ASSERT_TRUE(spin_until([&] { return stored_under(home_ / ".local/share", "1000 |"); }))
      << "the draft never reached the disk";
  ASSERT_EQ(kill(program_->pid(), SIGKILL), 0);
  ASSERT_TRUE(program_->wait().has_value());
  window = start("courses.md", kTable);
  ASSERT_NE(window, 0u);
  shown = shown_once(window, "were kept");
  EXPECT_TRUE(contains(shown, "The unsaved edits of courses.md from ")) << shown;
  EXPECT_TRUE(contains(shown, "Pommes\t3\t")) << shown;
}

// Started once with its server, the editor keeps a copy of itself: the next start, with the
// server stopped, or in a network namespace of its own with only the loopback interface up (no
// route anywhere, so the network monitor sees no network), shows the launch file from that
// copy, says in its status line that it works offline, and saves an edit to the disk.
TEST_F(Demo, StartsFromItsOfflineCopyAndSavesAnEdit) {
  struct Case {
    const char* name;
    std::vector<std::string> wrapper;  // how the second start is made
  };
  const Case cases[] = {
      {"the server stopped", {}},
      {"no network, loopback alone",
       {"/usr/bin/unshare", "-n", "/bin/sh", "-c", "ip link set lo up && exec \"$@\"", "sh"}},
  };
  const std::string file = home_ / "courses.md";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.wrapper.empty() && testing_support::in_chroot()) {
      std::cout << "skipped \"" << c.name << "\": a chroot cannot make a network namespace\n";
      continue;
    }
    for (const char* data : {".local/share/zentrova-plivet", ".cache/zentrova-plivet"})
      std::filesystem::remove_all(home_ / data);
    if (!server_) server_ = std::make_unique<DemoServer>(port_);
    ASSERT_TRUE(server_->serving()) << server_->output();

    XDisplay::Window window = start("courses.md", kTable);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(contains(shown_once(window, "Poires bio"), "Pommes\t3\t"));
    // The worker is registered and its copy stored (the stylesheet's last rule among it).
    ASSERT_TRUE(spin_until(
        [&] {
          return stored_under(home_ / ".local/share/zentrova-plivet", "offline-copy.js") &&
                 stored_under(home_ / ".cache/zentrova-plivet", ".offline[hidden]");
        },
        std::chrono::seconds(20)))
        << "no offline copy was kept";
    x_.request_close(window);
    ASSERT_TRUE(program_->wait().has_value()) << "the program did not end";
    server_.reset();

    window = start("courses.md", kTable, c.wrapper);
    ASSERT_NE(window, 0u);
    const std::string shown = shown_once(window, "Offline: ");
    EXPECT_TRUE(contains(shown, "Offline: working from the saved copy of the editor.")) << shown;
    EXPECT_TRUE(contains(shown, "Opened courses.md.")) << shown << program_->error_output();
    EXPECT_TRUE(contains(shown, "Pommes\t3\t")) << shown;
    EXPECT_FALSE(contains(shown, "The page cannot be reached")) << shown;
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(window), "key", "Down", "Right"}));
    ASSERT_TRUE(xdotool({"type", "1000"}));
    ASSERT_TRUE(saved_after(window, file, {"Return", "ctrl+s"})) << "the edit was not saved";
    EXPECT_EQ(read_file(file), kEdited);
    x_.request_close(window);
    ASSERT_TRUE(program_->wait().has_value()) << "the program did not end";
  }
}

// A launch file that cannot be opened: the page gets none, and the window names it (standard
// error too).
TEST_F(Demo, ALaunchFileThatCannotBeOpenedIsNamedAndThePageGetsNone) {
  program_ = std::make_unique<Program>(program_path_, std::vector<std::string>{"nothere.md"}, home_,
                                       "http://127.0.0.1:" + port_ + "/");
  const XDisplay::Window window = testing_support::main_window(*program_, x_);
  ASSERT_NE(window, 0u) << program_->error_output();
  const std::string shown = shown_once(window, "New table.");
  EXPECT_TRUE(contains(shown, "New table. Open… a file, or choose a folder of .md files."))
      << shown;
  EXPECT_TRUE(
      contains(program_->error_output(), "cannot open nothere.md: No such file or directory"))
      << program_->error_output();
}

// The demo in a plain web view, without the program's page scripts, with the browser stand-in
// the build writes: the first screen shows the stand-in's launch file, the window's size and
// the hint that files live in the tab.
TEST(DemoInABrowser, RunsOnTheStandInAndShowsItsFirstScreen) {
  DemoServer server("0", PLIVET_STAND_IN);
  ASSERT_TRUE(server.serving()) << server.output();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, (server.url() + "?stand-in").c_str());

  constexpr const char* kScreen =
      "return [document.body?.innerText ?? '', document.getElementById('file-name')?.title,"
      "        window.__PLIVET__?.core.isPlivet(), typeof "
      "window.webkit?.messageHandlers?.plivetIpc];";
  testing_support::TestApp::Outcome shown;
  spin_until(
      [&] {
        shown = testing_support::TestApp::run_in(view, kScreen);
        return shown.ok && contains(shown.value[0].get<std::string>(), "Window ");
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(shown.ok) << shown.error;
  const std::string text = shown.value[0].get<std::string>();
  for (const char* part : {"Opened /home/demo/courses.md.", "Article\tQté", "Pommes\t3",
                           "Poires\t12", "courses.md", "Window "})
    EXPECT_TRUE(contains(text, part)) << part << "\nnot in:\n" << text;
  EXPECT_EQ(shown.value[1], "The browser stand-in: files live in this tab only.");
  EXPECT_EQ(shown.value[2], false);
  EXPECT_EQ(shown.value[3], "undefined") << "the web view has the program's bridge";
  gtk_widget_destroy(window);
}

}  // namespace
