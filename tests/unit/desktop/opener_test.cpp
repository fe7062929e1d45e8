/*
 * Tests how URLs are opened and files revealed, against small working counterparts: shell scripts
 * on a private PATH and D-Bus services on a private session bus. The URL tests install a script
 * under an opener's name, call open_url, then poll the file in which the script records its
 * arguments. The reveal tests choose which services to serve, then run the blocking call on a
 * second thread while the test's own thread answers the bus. What the services receive lands in
 * the fixture's fields, which the tests read once that thread has been joined.
 */
#include "desktop/opener.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include "files/sys_error.h"
#include "platform/gobject_ptr.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

const std::vector<nlohmann::json> kOpenerScope{
    {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};

// Stands on a line of its own after each argument, so that one argument "a b" and two arguments
// "a" and "b" leave different records.
constexpr const char* kArgEnd = "<end of argument>";

// A stand-in opener: records each argument followed by kArgEnd, then whether it leads its own
// session, then END, so a test can wait for the whole record.
void install_stand_in(const TempDir& bin, const std::string& name, const std::string& record) {
  // The sixth field of /proc/$$/stat is the session id, which equals the process id only in a
  // session leader. `read` splits on blanks, so `name` must hold none, or the fields would shift.
  // Output is appended, so a second start would make the record too long.
  std::string script = bin / name;
  write_file(script,
             "#!/bin/sh\n"
             "read pid comm state ppid pgrp session rest < /proc/$$/stat\n"
             "{ for a in \"$@\"; do printf '%s\\n' \"$a\" '" +
                 std::string(kArgEnd) +
                 "'; done\n"
                 "  if [ \"$session\" = \"$$\" ]; then echo leader; else echo member; fi\n"
                 "  echo END; } >> '" +
                 record + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
}

// Mirrors the script's output: {"open", "u"} gives "open", the marker, "u", the marker, "leader"
// and "END", a line each. As "leader" is fixed here, comparing with this text also requires the
// opener to run in a session of its own.
std::string expected_record(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += arg + "\n" + kArgEnd + "\n";
  return text + "leader\nEND\n";
}

// Polls, since the opener may still be writing when open_url returns. A record without its closing
// END counts as unfinished; after ten seconds the answer is a text that no expected record equals.
std::string wait_for_record(const std::string& record) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (exists(record)) {
      std::string text = read_file(record);
      if (text.size() >= 4 && text.compare(text.size() - 4, 4, "END\n") == 0) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "<no record>";
}

// Counts the children of this process that have ended but have not been waited for, or answers -1
// without /proc. The count is compared before and after a call, so zombies left by something else
// do not matter.
int zombie_children() {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself hold blanks or a ')', so the fields
    // are taken from after the last one: "42 (a) b) Z 7" gives state Z and parent 7.
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' &&
        ppid == getpid()) {
      ++count;
    }
  }
  closedir(proc);
  return count;
}

struct PatternCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class UrlPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(UrlPattern, MatchesTheWholeText) {
  const auto& c = GetParam();
  EXPECT_EQ(desktop::url_pattern_matches(c.pattern, c.text), c.matches);
}

// Pins the edges of matching. A star may stand for nothing, and it must be able to stretch: in
// "a*b" against "abab" it covers "ba", as stopping at the first b would leave "ab" over. A dot is
// an ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Patterns, UrlPattern,
    ::testing::Values(PatternCase{"http://*", "http://", true},
                      PatternCase{"http://*", "https://x.test", false},
                      PatternCase{"mailto:*", "xmailto:a@b.test", false},
                      PatternCase{"*", "", true}, PatternCase{"a*b*c", "aXXbYc", true},
                      PatternCase{"a*b", "abab", true}, PatternCase{"a*b", "abac", false},
                      PatternCase{"a*c", "ab", false}, PatternCase{"a.c", "abc", false},
                      PatternCase{"exact", "exact", true}, PatternCase{"exact", "exactly", false}));

// Each test gets a PATH of its own, holding only the stand-ins it installs.
class OpenUrl : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("PATH", bin_.path()); }
  std::string record() const { return work_ / "record"; }

  testing_support::ScopedEnv env_;
  TempDir bin_;
  TempDir work_;
};

// `with` is the program the caller asks for, `refusal` the exact error text, absent when the URL
// must open. `url` is a std::string because one case holds a zero byte.
struct ScopeCase {
  const char* name;
  std::string url;
  std::optional<std::string> with;
  std::optional<std::string> refusal;
  std::optional<std::string> handed = std::nullopt;  // what the opener gets, when not `url`
};

class OpenUrlScope : public OpenUrl, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(OpenUrlScope, OpensOnlyTheGrantedSchemesWithoutAProgram) {
  const auto& c = GetParam();
  install_stand_in(bin_, "xdg-open", record());
  int zombies_before = zombie_children();
  auto result = desktop::open_url(c.url, c.with, kOpenerScope);
  if (c.refusal) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), *c.refusal);
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error();
  // Waiting for the record first means the opener has run before children are counted below.
  EXPECT_EQ(wait_for_record(record()), expected_record({c.handed.value_or(c.url)}));
  EXPECT_EQ(zombie_children(), zombies_before);
}

// LeadingBlank has two blanks in its message, one from the message and one from the URL. Nul
// passes a length, since a string built from the bare literal would stop at the zero byte.
// Reserialised shows that the opener gets a rewritten form: in "/a/../b c#d e" the dots are
// resolved and the blanks become %20, giving "/b%20c#d%20e".
INSTANTIATE_TEST_SUITE_P(
    Urls, OpenUrlScope,
    ::testing::Values(ScopeCase{"Http", "http://x.test/a?b=c", std::nullopt, std::nullopt},
                      ScopeCase{"Https", "https://x.test/", std::nullopt, std::nullopt},
                      ScopeCase{"Mailto", "mailto:someone@x.test", std::nullopt, std::nullopt},
                      ScopeCase{"Tel", "tel:+33123456789", std::nullopt, std::nullopt},
                      ScopeCase{"Ftp", "ftp://x.test/", std::nullopt,
                                "Not allowed to open url ftp://x.test/"},
                      ScopeCase{"File", "file:///etc/passwd", std::nullopt,
                                "Not allowed to open url file:///etc/passwd"},
                      ScopeCase{"Javascript", "javascript:alert(1)", std::nullopt,
                                "Not allowed to open url javascript:alert(1)"},
                      ScopeCase{"LeadingBlank", " https://x.test/", std::nullopt,
                                "Not allowed to open url  https://x.test/"},
                      ScopeCase{"WithProgram", "https://x.test/", "firefox",
                                "Not allowed to open url https://x.test/ with firefox"},
                      ScopeCase{"LineFeed", "https://x.test/a\nb", std::nullopt,
                                "Not allowed to open url: it holds a control character"},
                      ScopeCase{"Nul", std::string("https://x.test/a\0b", 17), std::nullopt,
                                "Not allowed to open url: it holds a control character"},
                      ScopeCase{"Delete", "https://x.test/\x7f", std::nullopt,
                                "Not allowed to open url: it holds a control character"},
                      ScopeCase{"BadEscape", "https://x.test/%zz", std::nullopt,
                                "Not allowed to open url https://x.test/%zz: Invalid %-encoding "
                                "in URI"},
                      ScopeCase{"Reserialised", "https://x.test/a/../b c#d e", std::nullopt,
                                std::nullopt, "https://x.test/b%20c#d%20e"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FallbackCase {
  const char* opener;
  std::vector<std::string> args;
};

class OpenUrlFallback : public OpenUrl, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(OpenUrlFallback, TriesTheNextOpenerWhenEarlierOnesAreMissing) {
  const auto& c = GetParam();
  // This is the only program on PATH, so the openers tried before it fail to start.
  install_stand_in(bin_, c.opener, record());
  auto result = desktop::open_url("https://x.test/page", std::nullopt, kOpenerScope);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(wait_for_record(record()), expected_record(c.args));
}

INSTANTIATE_TEST_SUITE_P(Openers, OpenUrlFallback,
                         ::testing::Values(FallbackCase{"gio", {"open", "https://x.test/page"}},
                                           FallbackCase{"gnome-open", {"https://x.test/page"}},
                                           FallbackCase{"kde-open", {"--", "https://x.test/page"}}),
                         [](const auto& info) {
                           std::string name = info.param.opener;
                           // Test names may hold only letters, digits and underscores:
                           // "gnome-open" becomes "gnome_open".
                           for (auto& ch : name) ch = ch == '-' ? '_' : ch;
                           return name;
                         });

TEST_F(OpenUrl, ShellCharactersReachTheOpenerAsOneArgument) {
  install_stand_in(bin_, "xdg-open", record());
  std::string marker = work_ / "pwned";
  // A shell would split this at the blank and act on the quotes, the $( ) and the backquotes.
  // Their arrival in one argument, unchanged but for the blanks, shows that no shell parsed the
  // URL on the way.
  std::string url = "https://x.test/a b\"c'$(touch " + marker + ");`touch " + marker + "`";
  auto result = desktop::open_url(url, std::nullopt, kOpenerScope);
  ASSERT_TRUE(result.ok()) << result.error();
  // GLib writes the blanks as %20; everything else reaches the opener as the page wrote it.
  std::string handed = "https://x.test/a%20b\"c'$(touch%20" + marker + ");`touch%20" + marker + "`";
  EXPECT_EQ(wait_for_record(record()), expected_record({handed}));
  EXPECT_FALSE(exists(marker));
}

// PATH leads to an empty folder, so each opener fails to start with ENOENT, and the last such
// failure is the answer.
TEST_F(OpenUrl, NoOpenerAtAllAnswersTheLastStartFailure) {
  auto result = desktop::open_url("https://x.test/", std::nullopt, kOpenerScope);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), files::sys_error_description(ENOENT));
}

// serve picks an interface by its position here: 0 is the file manager, 1 the portal. GDBus checks
// incoming arguments against these types, so handle_call can unpack them without checking again.
const char* kServicesXml =
    "<node>"
    " <interface name='org.freedesktop.FileManager1'>"
    "  <method name='ShowItems'>"
    "   <arg type='as' name='uris' direction='in'/>"
    "   <arg type='s' name='startup_id' direction='in'/>"
    "  </method>"
    " </interface>"
    " <interface name='org.freedesktop.portal.OpenURI'>"
    "  <method name='OpenDirectory'>"
    "   <arg type='s' name='parent_window' direction='in'/>"
    "   <arg type='h' name='fd' direction='in'/>"
    "   <arg type='a{sv}' name='options' direction='in'/>"
    "   <arg type='o' name='handle' direction='out'/>"
    "  </method>"
    " </interface>"
    "</node>";

// A private session bus with stand-ins for the file manager and the portal, served on this
// thread's main context while the blocking call runs on another thread.
class Reveal : public ::testing::Test {
 protected:
  // g_test_dbus_up also sets DBUS_SESSION_BUS_ADDRESS, which leads the code under test to this
  // bus. The services get a connection of their own, apart from the shared one GLib hands out.
  void SetUp() override {
    bus_ = platform::GObjectPtr<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
    platform::ErrorSlot failure;
    service_ = platform::GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_.get()),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, failure.out()));
    // A failure here skips the test body but not TearDown, which therefore checks service_ and
    // info_ for null.
    ASSERT_TRUE(service_) << failure.message();
    info_ = g_dbus_node_info_new_for_xml(kServicesXml, nullptr);
    ASSERT_NE(info_, nullptr);
  }

  void TearDown() override {
    for (guint id : registrations_) g_dbus_connection_unregister_object(service_.get(), id);
    if (service_) g_dbus_connection_close_sync(service_.get(), nullptr, nullptr);
    service_.reset();
    if (info_) g_dbus_node_info_unref(info_);
    g_test_dbus_down(bus_.get());
  }

  void serve(const char* bus_name, const char* object_path, int interface_index) {
    static const GDBusInterfaceVTable vtable{handle_call, nullptr, nullptr, {}};
    // Registered before the name is asked for, so a caller that finds the name finds the object as
    // well. Calls are dispatched on the registering thread's main context, which reveal has to
    // run.
    guint id = g_dbus_connection_register_object(service_.get(), object_path,
                                                 info_->interfaces[interface_index], &vtable, this,
                                                 nullptr, nullptr);
    ASSERT_NE(id, 0u);
    registrations_.push_back(id);
    platform::GVariantPtr reply(g_dbus_connection_call_sync(
        service_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name, 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    ASSERT_TRUE(reply);
  }
  void serve_file_manager() {
    serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", 0);
  }
  void serve_portal() {
    serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", 1);
  }

  // Called on this thread, reveal_items_in_dir would wait for a reply that only this thread can
  // send. So a worker makes the call while the loop dispatches bus traffic into handle_call, for
  // twenty seconds at most. The join is needed in either case, because the worker writes to local
  // variables by reference.
  platform::Result<void> reveal(const std::vector<std::string>& paths) {
    std::atomic<bool> done = false;
    platform::Result<void> result = platform::error("<did not finish>");
    std::thread worker([&] {
      result = desktop::reveal_items_in_dir(paths);
      done = true;
      g_main_context_wakeup(nullptr);
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    return result;
  }

  // Runs on the test's thread, inside g_main_context_iteration, so it may fill the fixture's
  // fields without a lock. A method other than ShowItems can only be OpenDirectory, the one other
  // method kServicesXml declares.
  static void handle_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<Reveal*>(self_pointer);
    if (g_str_equal(method, "ShowItems")) {
      GVariantIter* uris = nullptr;
      const gchar* startup_id = nullptr;
      // The iterator is ours to free, while "&s" lends pointers into `parameters`, so the texts
      // are copied into std::string.
      g_variant_get(parameters, "(as&s)", &uris, &startup_id);
      const gchar* uri = nullptr;
      while (g_variant_iter_next(uris, "&s", &uri)) self->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
      self->startup_id_ = startup_id;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    gint32 handle = -1;
    // An 'h' value is an index into the descriptor list sent with the message, not a descriptor.
    // The null pointers skip the arguments not needed here.
    g_variant_get(parameters, "(&sh@a{sv})", nullptr, &handle, nullptr);
    GUnixFDList* fds =
        g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    // g_unix_fd_list_get duplicates the descriptor, so this copy has to be closed below.
    int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
    if (fd >= 0) {
      char target[PATH_MAX];
      // The link under /proc/self/fd names the opened file. readlink adds no terminating zero, so
      // the string is built from the returned length.
      ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
      if (n > 0) self->portal_item_ = std::string(target, static_cast<size_t>(n));
      close(fd);
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1_1/t"));
  }

  platform::GObjectPtr<GTestDBus> bus_;
  platform::GObjectPtr<GDBusConnection> service_;
  GDBusNodeInfo* info_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<std::string> shown_;
  // Differs from the empty id the call is expected to bring, so comparing with "" also proves that
  // ShowItems was called.
  std::string startup_id_ = "<not called>";
  std::optional<std::string> portal_item_;
  TempDir dir_;
};

// Percent-encodes the path, so "b c.txt" ends up as "b%20c.txt". The path must be absolute: GLib
// answers null for a relative one.
std::string file_uri(const std::string& path) {
  platform::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri.get();
}

TEST_F(Reveal, ShowsTheResolvedItemsInTheFileManager) {
  // Both services are up, so an unset portal_item_ shows that the portal is left alone when the
  // file manager answers.
  serve_file_manager();
  serve_portal();
  write_file(dir_ / "a.txt", "a");
  write_file(dir_ / "b c.txt", "b");
  ASSERT_EQ(symlink((dir_ / "a.txt").c_str(), (dir_ / "link").c_str()), 0);
  char old_cwd[PATH_MAX];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  auto result = reveal({dir_ / "link", "b c.txt"});
  ASSERT_EQ(chdir(old_cwd), 0);

  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(shown_,
            (std::vector<std::string>{file_uri(dir_ / "a.txt"), file_uri(dir_ / "b c.txt")}));
  EXPECT_EQ(startup_id_, "");
  EXPECT_FALSE(portal_item_);
}

TEST_F(Reveal, AsksThePortalWhenNoFileManagerAnswers) {
  serve_portal();
  write_file(dir_ / "first.txt", "1");
  write_file(dir_ / "second.txt", "2");
  // OpenDirectory takes a single descriptor, so of the two paths the first is the one passed on.
  auto result = reveal({dir_ / "first.txt", dir_ / "second.txt"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(portal_item_, dir_ / "first.txt");
}

TEST_F(Reveal, AnswersTheBusErrorWhenNeitherServiceAnswers) {
  write_file(dir_ / "a.txt", "a");
  auto result = reveal({dir_ / "a.txt"});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("org.freedesktop.portal.Desktop"), std::string::npos)
      << result.error();
}

// The file manager is running, so an empty shown_ means that the missing path was noticed before
// any item was sent to it.
TEST_F(Reveal, MissingPathAnswersTheSystemError) {
  serve_file_manager();
  auto result = reveal({dir_ / "a.txt"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
