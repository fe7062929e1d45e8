// Big-file reading and writing and a large folder listing through the page bridge, each beside
// a bare script-message round trip that does the same work natively, in the same web view and
// run. Also the peak memory of both processes against the file's size.
#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ipc.h"
#include "platform/main_thread.h"
#include "support/slow_fs.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/ticker.h"
#include "support/wait.h"

namespace {

constexpr size_t kFileSize = 50u << 20;
// Must stay even, since the listing checks expect exactly half of the files to end in .md, and
// must share no factor with the 7919 used in naming them.
constexpr int kFiles = 100000;
constexpr int kRounds = 5;
constexpr int kTimeoutMs = 300000;
constexpr int kSlowReadMs = 1000;

// Where the bare handler writes what the page posts to it.
std::string g_bare_out;

void die(const char* what) {
  std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
  std::exit(1);
}

// ASCII with two-, three- and four-byte characters mixed in, cut at a character boundary.
constexpr std::string_view kLine =
    "Le cafe\xCC\x81 de la gare, d\xC3\xA9j\xC3\xA0 ferm\xC3\xA9 \xE2\x80\x94 "
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x93\x9D plain ascii text 0123456789\n";
// The length in bytes, not characters: 83. make_text(kLineBytes) therefore gives exactly one line
// with no padding.
constexpr size_t kLineBytes = kLine.size();

// Gives exactly `size` bytes: whole lines as long as one more fits, then 'x' for the rest. For
// 52,428,800 bytes that is 631,672 lines of 83 bytes and 24 bytes of padding, so no multi-byte
// character is ever split.
std::string make_text(size_t size) {
  std::string text;
  text.reserve(size + kLine.size());
  while (text.size() + kLine.size() <= size) text.append(kLine);
  text.append(size - text.size(), 'x');
  return text;
}

// Sizes the buffer once from fstat and fills it in place, without growing it on the way. False
// means the file could not be opened or examined; if reading stops early, the result is true with
// `out` cut to the bytes that arrived.
bool read_whole(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t used = 0;
  // read may return fewer bytes than asked for, so each turn continues behind what is already
  // there.
  while (used < out.size()) {
    ssize_t n = read(fd, out.data() + used, out.size() - used);
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  out.resize(used);
  return true;
}

// Replaces the file's earlier content. A single write may take only part of the data, so the loop
// moves on by what was accepted; the result is true only when nothing is left over.
bool write_whole(const std::string& path, const char* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) break;
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
  return size == 0;
}

// Regular files in `folder` whose names end in `ext`, sorted, as JSON text.
std::string listing_json(const std::string& folder, const std::string& ext) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "[]";
  int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Looked up relative to the open folder, which spares building a full path for each entry.
    // Flag 0 follows symbolic links, so a link to a regular file is listed too, while an entry
    // that cannot be examined is skipped.
    if (fstatat(dir_fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (name.ends_with(ext)) names.emplace_back(name);
  }
  closedir(dir);
  // readdir gives no useful order, so the sort is part of the work being timed.
  std::sort(names.begin(), names.end());
  return platform::Json(names).dump();
}

// The bare handler: a string is content to write; [cmd, arg] reads a file or lists a folder.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* answer = nullptr;
  // The type of the message selects the work: the write case posts the text itself rather than an
  // array, so the large string needs no wrapping.
  if (jsc_value_is_string(message)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    // The pointer belongs to `bytes` and is valid only until the unref below. The size is carried
    // along, so the text is not measured by searching for a terminating zero.
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    write_whole(g_bare_out, data, size);
    g_bytes_unref(bytes);
    answer = jsc_value_new_null(context);
  } else {
    JSCValue* cmd_value = jsc_value_object_get_property_at_index(message, 0);
    JSCValue* arg_value = jsc_value_object_get_property_at_index(message, 1);
    char* cmd = jsc_value_to_string(cmd_value);
    char* arg = jsc_value_to_string(arg_value);
    // Only "read" is compared; any other command is taken as a listing.
    if (std::strcmp(cmd, "read") == 0) {
      std::string content;
      read_whole(arg, content);
      // g_bytes_new copies the content, so this path holds the file twice for a moment before the
      // JavaScript string is made. That counts towards the bare read's peak memory.
      GBytes* bytes = g_bytes_new(content.data(), content.size());
      answer = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
    } else {
      // The suffix includes the dot here, whereas the bridge's list_dir call is given 'md' without
      // it.
      std::string json = listing_json(arg, ".md");
      answer = jsc_value_new_from_json(context, json.c_str());
    }
    // The two strings and the two property values are owned by this function and must be released.
    // The context is only borrowed from the message and must not be.
    g_free(cmd);
    g_free(arg);
    g_object_unref(cmd_value);
    g_object_unref(arg_value);
  }
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// JSON text is also a valid JavaScript string literal, so paths with quotes or backslashes can be
// pasted into a script body.
std::string js_string(const std::string& text) {
  return platform::Json(text).dump();
}

// Milliseconds the page reports for one run of `body`, which returns them.
double page_ms(testing_support::TestApp& t, const std::string& body) {
  // An exception thrown in the page, such as a failed length check in a body, makes the run not ok
  // and ends the whole benchmark, so no median is built from a wrong answer.
  auto r = t.run(body, kTimeoutMs);
  if (!r.ok) {
    std::fprintf(stderr, "benchmark call failed: %s\n", r.error.c_str());
    std::exit(1);
  }
  return r.value.get<double>();
}

// Takes a copy, so sorting leaves the caller's list alone. The list must not be empty; with five
// rounds the answer is the third smallest value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Resident and peak resident kilobytes of a process, and resetting its peak.
struct Memory {
  long rss_kb = 0;
  long hwm_kb = 0;
};

// Fields whose line is not found stay 0, which is also the result when the process no longer
// exists.
Memory memory_of(const std::string& pid) {
  Memory m;
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long; atol skips the blanks after it and stops at the unit.
    if (line.starts_with("VmRSS:")) m.rss_kb = std::atol(line.c_str() + 6);
    if (line.starts_with("VmHWM:")) m.hwm_kb = std::atol(line.c_str() + 6);
  }
  return m;
}

// Writing 5 to clear_refs makes the kernel set the process's peak back to its current resident
// size, so a later VmHWM covers only what happened since.
void reset_peak(const std::string& pid) {
  std::ofstream clear("/proc/" + pid + "/clear_refs");
  clear << "5";
}

// The name and parent of a process, from /proc/<pid>/stat.
bool name_and_parent(const std::string& pid, std::string& name, std::string& parent) {
  std::ifstream stat_file("/proc/" + pid + "/stat");
  std::string stat_line;
  std::getline(stat_file, stat_line);
  // The name stands in parentheses and may itself contain spaces or parentheses, so its end is the
  // last ')' in the line, not the first.
  auto close_paren = stat_line.rfind(')');
  auto open_paren = stat_line.find('(');
  if (close_paren == std::string::npos || open_paren == std::string::npos) return false;
  name = stat_line.substr(open_paren + 1, close_paren - open_paren - 1);
  // After ") S " comes the parent's id.
  std::string rest = stat_line.substr(close_paren + 2);
  // For "42 (sh) S 7 42 ..." the rest is "S 7 42 ...": the first blank is at 1, the next at 3, and
  // the one character between them gives the parent "7".
  auto space = rest.find(' ');
  parent = rest.substr(space + 1, rest.find(' ', space + 1) - space - 1);
  return true;
}

// The web process descends from ours (through the sandbox's launcher when it runs in one); found
// by its name among our descendants.
std::string web_process_pid() {
  std::string found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(proc)) {
    std::string pid = entry->d_name;
    // /proc also holds entries that are not processes; only all-digit names are process ids.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name, parent;
    // The kernel keeps at most 15 characters of a process name, which is why the last letter is
    // missing here. Checking the name first avoids climbing the ancestry of unrelated processes.
    if (!name_and_parent(pid, name, parent) || !name.starts_with("WebKitWebProces")) continue;
    // Each step replaces `parent` with the parent's own parent, for at most four steps. With one
    // launcher between, parent starts as the launcher, and one step makes it our id. The id is
    // copied first because the call overwrites `parent`. If an ancestor has gone, the climb stops
    // with parent unequal to ours and the candidate is dropped.
    for (int depth = 0; depth < 4 && parent != self && parent != "0"; ++depth) {
      std::string ancestor = parent, ancestor_name;
      if (!name_and_parent(ancestor, ancestor_name, parent)) break;
    }
    if (parent == self) found = pid;
  }
  closedir(proc);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "the benchmark needs a display (run it under Xvfb)\n");
    return 1;
  }
  platform::mark_main_thread();

  // Peaks are measured each in a fresh copy of this program (`--memory <call> <folder>`), so that
  // what earlier calls left in either heap does not hide or inflate them.
  const bool memory_child = argc == 4 && std::strcmp(argv[1], "--memory") == 0;
  std::optional<testing_support::TempDir> folder;
  std::string root;
  if (memory_child) {
    root = argv[3];
  } else {
    folder.emplace();
    root = folder->path();
  }
  const std::string big = root + "/big.txt";
  const std::string bridge_out = root + "/bridge-out.txt";
  g_bare_out = root + "/bare-out.txt";
  const std::string many = root + "/many";
  if (!memory_child) {
    std::string text = make_text(kFileSize);
    if (!write_whole(big, text.data(), text.size())) die("cannot write the big file");
    if (mkdir(many.c_str(), 0755) != 0) die("cannot make the listing folder");
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/note-%06d.%s", (i * 7919) % kFiles, i % 2 ? "md" : "txt");
      int fd = open((many + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) die("cannot fill the listing folder");
      close(fd);
    }
  }

  testing_support::TestApp t;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(t.page().view());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchEcho",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::benchEcho",
                   G_CALLBACK(on_bare_message), nullptr);
  testing_support::TestApp::set_test_page("files.html", "<!doctype html><title>files</title>");
  if (!t.load("plivet-test://localhost/files.html")) die("the bench page did not load");

  const std::string invoke = "window.__PLIVET__.core.invoke";
  const std::string bare = "window.webkit.messageHandlers.benchEcho.postMessage";
  const std::string timed = "const start = performance.now();";
  const std::string read_bridge = timed + "const s = await " + invoke +
                                  "('read_text_file', {path: " + js_string(big) +
                                  "});"
                                  "if (s.length < 1) throw new Error('empty');"
                                  "return performance.now() - start;";
  const std::string read_bare = timed + "const s = await " + bare + "(['read', " + js_string(big) +
                                "]);"
                                "if (s.length < 1) throw new Error('empty');"
                                "return performance.now() - start;";
  const std::string write_bridge = timed + "await " + invoke +
                                   "('write_text_file', {path: " + js_string(bridge_out) +
                                   ", content: window.__big});"
                                   "return performance.now() - start;";
  const std::string write_bare =
      timed + "await " + bare + "(window.__big); return performance.now() - start;";
  const std::string list_bridge = timed + "const l = await " + invoke +
                                  "('list_dir', {path: " + js_string(many) +
                                  ", ext: 'md'});"
                                  "if (l.length !== " +
                                  std::to_string(kFiles / 2) +
                                  ") throw new Error('listed ' + l.length);"
                                  "return performance.now() - start;";
  const std::string list_bare = timed + "const l = await " + bare + "(['list', " + js_string(many) +
                                "]);"
                                "if (l.length !== " +
                                std::to_string(kFiles / 2) +
                                ") throw new Error('listed ' + l.length);"
                                "return performance.now() - start;";
  // The string to write stays in the page between calls.
  const std::string load_big = "window.__big = await " + invoke +
                               "('read_text_file', {path: " + js_string(big) + "}); return 0;";

  const std::string line = make_text(kLineBytes);
  const std::string make_big = "window.__big = " + js_string(line) + ".repeat(" +
                               std::to_string(kFileSize / line.size()) + ") + 'x'.repeat(" +
                               std::to_string(kFileSize % line.size()) + "); return 0;";

  const std::string* measured[] = {&read_bridge, &read_bare, &write_bridge, &write_bare};
  if (memory_child) {
    int which = std::atoi(argv[2]);
    if (which < 0 || which > 3) die("unknown call");
    // Made in the page, so that what reading it through the bridge leaves behind in this
    // process is not there when the write is measured.
    if (which >= 2) page_ms(t, make_big);
    const std::string self = std::to_string(getpid());
    const std::string web = web_process_pid();
    if (web.empty()) die("the web process was not found");
    malloc_trim(0);
    reset_peak(self);
    reset_peak(web);
    Memory app_before = memory_of(self);
    Memory web_before = memory_of(web);
    page_ms(t, *measured[which]);
    Memory app_after = memory_of(self);
    Memory web_after = memory_of(web);
    std::printf("%ld %ld %ld %ld\n", app_before.rss_kb, app_after.hwm_kb, web_before.rss_kb,
                web_after.hwm_kb);
    return 0;
  }

  page_ms(t, load_big);
  // Warm up each path once, then alternate the kinds over several rounds and compare medians,
  // so drift in the machine's load touches both alike.
  struct Case {
    const char* name;
    const std::string& ours;
    const std::string& theirs;
  };
  const Case cases[] = {{"read 50 MiB  ", read_bridge, read_bare},
                        {"write 50 MiB ", write_bridge, write_bare},
                        {"list 100k/md ", list_bridge, list_bare}};
  std::printf("file transfers through the bridge from a local page, median of %d rounds (ms)\n",
              kRounds);
  for (const Case& c : cases) {
    page_ms(t, c.ours);
    page_ms(t, c.theirs);
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(page_ms(t, c.ours));
      theirs.push_back(page_ms(t, c.theirs));
    }
    double a = median(ours), b = median(theirs);
    std::printf("  %s bridge %9.1f   bare %9.1f   ratio %.2f\n", c.name, a, b, a / b);
  }
  std::fflush(stdout);

  // How long the main loop goes without running its sources while a big text crosses, each way:
  // the window stops drawing and answering for as long.
  {
    std::printf("main loop during big transfers: longest gap between 10 ms ticks (ms)\n");
    const std::string gap_file = js_string(root + "/gap.txt");
    for (std::size_t mib : {50u, 200u}) {
      const std::size_t size = mib << 20;
      page_ms(t, "window.__gap = " + js_string(line) + ".repeat(" +
                     std::to_string(size / line.size()) + "); return 0;");
      testing_support::Ticker ticker;
      page_ms(t, timed + "await " + invoke + "('write_text_file', {path: " + gap_file +
                     ", content: window.__gap}); return performance.now() - start;");
      const double write_gap = ticker.longest_gap_ms();
      ticker.restart();
      page_ms(t, timed + "const s = await " + invoke + "('read_text_file', {path: " + gap_file +
                     "}); if (s.length !== window.__gap.length) throw new Error('short');"
                     "return performance.now() - start;");
      const double read_gap = ticker.longest_gap_ms();
      std::printf("  %3zu MiB   write %7.1f   read %7.1f\n", mib, write_gap, read_gap);
      page_ms(t, "delete window.__gap; return 0;");
    }
    std::fflush(stdout);
  }

  // How the main loop keeps going while a read waits on a file system that answers slowly,
  // beside the same stretch with nothing to wait on.
  {
    testing_support::SlowFileSystem slow(kSlowReadMs);
    if (!slow.unavailable().empty()) {
      std::printf("main loop during a slow read: not measured (%s)\n", slow.unavailable().c_str());
    } else {
      testing_support::Ticker ticker;
      auto idle_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSlowReadMs);
      testing_support::spin_until([&] { return std::chrono::steady_clock::now() >= idle_until; },
                                  std::chrono::milliseconds(2 * kSlowReadMs));
      const double idle_gap = ticker.longest_gap_ms();
      ticker.restart();
      const double read_ms = page_ms(t, timed + "const s = await " + invoke +
                                            "('read_text_file', {path: " + js_string(slow.file()) +
                                            "}); if (!s) throw new Error('empty');"
                                            "return performance.now() - start;");
      std::printf(
          "main loop while a read waits %.0f ms on a slow file system: longest gap between 10 ms "
          "ticks %.1f ms (%ld ticks); with no read %.1f ms\n",
          read_ms, ticker.longest_gap_ms(), ticker.ticks(), idle_gap);
    }
    std::fflush(stdout);
  }

  const char* names[] = {"read 50 MiB   bridge", "read 50 MiB   bare  ", "write 50 MiB  bridge",
                         "write 50 MiB  bare  "};
  const double file_kb = static_cast<double>(kFileSize) / 1024.0;
  std::printf(
      "peak memory of one call, each in a fresh process (VmHWM during the call less VmRSS\n"
      "before it, in file sizes; the web process is a separate process with its own peak)\n");
  for (int which = 0; which < 4; ++which) {
    std::string index = std::to_string(which);
    char* child_argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--memory"),
                          index.data(), root.data(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, child_argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                      nullptr, &status, &error) ||
        !g_spawn_check_wait_status(status, nullptr)) {
      std::fprintf(stderr, "memory run %d failed%s%s\n", which, error ? ": " : "",
                   error ? error->message : "");
      g_clear_error(&error);
      g_free(out);
      return 1;
    }
    long app_rss = 0, app_hwm = 0, web_rss = 0, web_hwm = 0;
    std::sscanf(out, "%ld %ld %ld %ld", &app_rss, &app_hwm, &web_rss, &web_hwm);
    g_free(out);
    std::printf(
        "  %s  native: %7ld kB -> peak %7ld kB, +%.2fx   web: %7ld kB -> peak %7ld kB, "
        "+%.2fx\n",
        names[which], app_rss, app_hwm, static_cast<double>(app_hwm - app_rss) / file_kb, web_rss,
        web_hwm, static_cast<double>(web_hwm - web_rss) / file_kb);
  }
  return 0;
}
