#include "desktop/file_association.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "files/sys_error.h"
#include "platform/gobject_ptr.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::exists;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* kBlock =
    "\n[Default Applications]\ntext/markdown=zentrova-plivet.desktop\n"
    "text/plain=zentrova-plivet.desktop\n";

std::string entry_under(const std::string& home) {
  return home + "/.local/share/applications/zentrova-plivet.desktop";
}

// Writes the association under `home` as the command does when no XDG folder is set.
platform::Result<std::string> associate(const std::string& program,
                                        const std::optional<std::string>& home) {
  auto dirs = desktop::user_dirs(home, std::nullopt, std::nullopt);
  if (!dirs) return dirs.failure();
  return desktop::write_association(program, dirs.value());
}

platform::Result<std::string> associate_from_environment() {
  const char* home = std::getenv("HOME");
  return associate(desktop::current_program_path(),
                   home ? std::optional<std::string>(home) : std::nullopt);
}

void make_executable(const std::string& path) {
  write_file(path, "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs a desktop tool the way a desktop session would see this HOME, and nothing else.
ToolRun run_tool(std::vector<std::string> argv, const std::string& home) {
  std::vector<gchar*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::string home_var = "HOME=" + home;
  std::vector<gchar*> envp{home_var.data(), const_cast<gchar*>("PATH=/usr/bin:/bin"),
                           const_cast<gchar*>("XDG_DATA_DIRS=/usr/share"),
                           const_cast<gchar*>("GIO_USE_VFS=local"), nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  ToolRun run;
  platform::ErrorSlot failure;
  if (!g_spawn_sync(nullptr, args.data(), envp.data(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    &err, &run.status, failure.out())) {
    run.out = failure.message();
    return run;
  }
  platform::GCharPtr own_out(out), own_err(err);
  run.out = std::string(out) + std::string(err);
  return run;
}

// The fixture gives each test a HOME of its own; no other variable may steer the files.
class FileAssociation : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home_.path());
    env_.unset("XDG_CONFIG_HOME");
    env_.unset("XDG_DATA_HOME");
    env_.unset("XDG_CURRENT_DESKTOP");
    env_.set("XDG_DATA_DIRS", "/usr/share");
  }
  std::string entry_path() const {
    return home_ / ".local/share/applications/zentrova-plivet.desktop";
  }
  std::string list_path() const { return home_ / ".config/mimeapps.list"; }

  testing_support::ScopedEnv env_;
  TempDir home_;
};

// The installed entry's keys, the registered types, and TryExec, by which the desktop ignores
// the user's copy once the program is gone.
TEST(DesktopEntry, TextIsTheInstalledEntryWithTheRegisteredTypesAndTryExec) {
  EXPECT_EQ(desktop::desktop_entry_text("/usr/bin/zentrova-plivet"),
            "[Desktop Entry]\nType=Application\nName=Zentrova Plivet\nGenericName=Table Editor\n"
            "Comment=Edit Markdown and text tables in the hosted Zentrova Plivet editor\n"
            "Keywords=table;spreadsheet;Markdown;CSV;editor;\n"
            "Exec=/usr/bin/zentrova-plivet %f\nTryExec=/usr/bin/zentrova-plivet\n"
            "MimeType=text/markdown;text/plain;\nTerminal=false\nCategories=Office;Spreadsheet;\n"
            "Icon=zentrova-plivet\nStartupNotify=true\nStartupWMClass=zentrova-plivet\n");
}

struct ExecCase {
  const char* program;
  const char* value;  // as written in the file
};

class ExecQuoting : public ::testing::TestWithParam<ExecCase> {};

// Besides the exact text, the value must come back as the same single argument when read the
// way desktops read it: key-file unescaping, then the Exec key's quoting rules; TryExec names
// the same program.
TEST_P(ExecQuoting, WritesOneArgumentThatReadsBackAsThePath) {
  const auto& c = GetParam();
  EXPECT_EQ(desktop::exec_value_for(c.program), c.value);

  platform::GKeyFilePtr keys(g_key_file_new());
  std::string text = desktop::desktop_entry_text(c.program);
  ASSERT_TRUE(
      g_key_file_load_from_data(keys.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr));
  platform::GCharPtr exec(g_key_file_get_string(keys.get(), "Desktop Entry", "Exec", nullptr));
  ASSERT_TRUE(exec);
  std::string unpercented;
  for (const char* p = exec.get(); *p; ++p) {
    if (p[0] == '%' && p[1] == '%') ++p;
    unpercented += *p;
  }
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(unpercented.c_str(), nullptr, &argv, nullptr));
  platform::GStrvPtr own(argv);
  ASSERT_EQ(g_strv_length(argv), 2u);
  EXPECT_STREQ(argv[0], c.program);
  EXPECT_STREQ(argv[1], "%f");
  platform::GCharPtr try_exec(
      g_key_file_get_string(keys.get(), "Desktop Entry", "TryExec", nullptr));
  EXPECT_STREQ(try_exec.get(), c.program);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuoting,
    ::testing::Values(ExecCase{"/usr/bin/zentrova-plivet", "/usr/bin/zentrova-plivet %f"},
                      ExecCase{"zentrova-plivet", "zentrova-plivet %f"},
                      ExecCase{"/opt/my app/plivet", "\"/opt/my app/plivet\" %f"},
                      ExecCase{"/opt/it's/plivet", "\"/opt/it's/plivet\" %f"},
                      ExecCase{"/opt/a\"b/plivet", "\"/opt/a\\\\\"b/plivet\" %f"},
                      ExecCase{"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\" %f"},
                      ExecCase{"/opt/$HOME/plivet", "\"/opt/\\\\$HOME/plivet\" %f"},
                      ExecCase{"/opt/100%/plivet", "/opt/100%%/plivet %f"},
                      ExecCase{"/opt/a b%c", "\"/opt/a b%%c\" %f"}));

struct ListCase {
  const char* name;
  std::optional<std::string> before;
  std::string after;
};

class MimeappsList : public FileAssociation, public ::testing::WithParamInterface<ListCase> {};

TEST_P(MimeappsList, GetsTheBlockOnceAndKeepsEverythingElse) {
  const auto& c = GetParam();
  if (c.before) {
    ASSERT_EQ(g_mkdir_with_parents((home_ / ".config").c_str(), 0755), 0);
    write_file(list_path(), *c.before);
  }
  auto first = associate_from_environment();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), entry_under(home_.path()));
  EXPECT_EQ(read_file(list_path()), c.after);
  EXPECT_EQ(read_file(entry_path()), desktop::desktop_entry_text(desktop::current_program_path()));

  auto second = associate_from_environment();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(read_file(list_path()), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, MimeappsList,
    ::testing::Values(
        ListCase{"Absent", std::nullopt, kBlock},
        ListCase{"OtherDefaults", "[Default Applications]\ntext/html=browser.desktop\n",
                 std::string("[Default Applications]\ntext/html=browser.desktop\n") + kBlock},
        ListCase{"NoFinalLineFeed", "[Default Applications]\ntext/x-log=viewer.desktop",
                 std::string("[Default Applications]\ntext/x-log=viewer.desktop") + kBlock},
        ListCase{"AlreadyNamed", "[Added Associations]\ntext/plain=zentrova-plivet.desktop\n",
                 "[Added Associations]\ntext/plain=zentrova-plivet.desktop\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileAssociation, HomeMissingOrNotUtf8CreatesNothing) {
  std::string not_utf8 = home_ / "\xff";
  TempDir working;
  testing_support::CurrentFolder in(working.path());
  for (const auto& home : {std::optional<std::string>(), std::optional<std::string>(not_utf8),
                           std::optional<std::string>("")}) {
    auto result = associate("/usr/bin/zentrova-plivet", home);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "HOME introuvable");
  }
  EXPECT_FALSE(exists(not_utf8));
  EXPECT_TRUE(testing_support::entries_of(working.path()).empty());

  env_.unset("HOME");
  auto result = desktop::associate_files();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "HOME introuvable");
}

TEST_F(FileAssociation, ApplicationsFolderInTheWayLeavesTheListAlone) {
  ASSERT_EQ(g_mkdir_with_parents((home_ / ".local/share").c_str(), 0755), 0);
  ASSERT_EQ(g_mkdir_with_parents((home_ / ".config").c_str(), 0755), 0);
  write_file(home_ / ".local/share/applications", "not a folder");
  write_file(list_path(), "[Default Applications]\ntext/html=browser.desktop\n");

  auto result = associate_from_environment();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "mkdir: " + files::sys_error_description(EEXIST));
  EXPECT_EQ(read_file(list_path()), "[Default Applications]\ntext/html=browser.desktop\n");
}

TEST_F(FileAssociation, ListThatIsNotUtf8IsLeftUntouched) {
  ASSERT_EQ(g_mkdir_with_parents((home_ / ".config").c_str(), 0755), 0);
  const std::string latin1 =
      "[Default Applications]\ntext/plain=\xe9"
      "diteur.desktop\n";
  write_file(list_path(), latin1);

  auto result = associate_from_environment();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "lecture mimeapps : stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(list_path()), latin1);
}

struct LockedListCase {
  const char* name;
  mode_t mode;
  std::string error;
};

class LockedList : public FileAssociation, public ::testing::WithParamInterface<LockedListCase> {};

// Root passes every permission check, so the call runs as an unprivileged owner of the HOME.
TEST_P(LockedList, FailsAfterTheEntryIsWrittenAndKeepsTheList) {
  const auto& c = GetParam();
  std::string home = home_ / "user";
  ASSERT_EQ(g_mkdir_with_parents((home + "/.config").c_str(), 0755), 0);
  std::string list = home + "/.config/mimeapps.list";
  write_file(list, "[Default Applications]\ntext/html=browser.desktop\n");
  for (const auto& path : {home, home + "/.config", list}) {
    ASSERT_EQ(chown(path.c_str(), testing_support::unprivileged_uid(),
                    testing_support::unprivileged_gid()),
              0);
  }
  ASSERT_EQ(chmod(list.c_str(), c.mode), 0);

  std::string answer = testing_support::run_unprivileged([&] {
    auto result = associate("/usr/bin/zentrova-plivet", home);
    return result.ok() ? "ok: " + result.value() : result.error();
  });
  EXPECT_EQ(answer, c.error);
  EXPECT_EQ(read_file(home + "/.local/share/applications/zentrova-plivet.desktop"),
            desktop::desktop_entry_text("/usr/bin/zentrova-plivet"));
  EXPECT_EQ(read_file(list), "[Default Applications]\ntext/html=browser.desktop\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LockedList,
    ::testing::Values(LockedListCase{"ReadOnly", 0444,
                                     "écriture mimeapps : " + files::sys_error_description(EACCES)},
                      LockedListCase{"Unreadable", 0200,
                                     "lecture mimeapps : " + files::sys_error_description(EACCES)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileAssociation, RefreshesTheCacheOfTheApplicationsFolderWhenTheToolExists) {
  TempDir empty_path;
  struct {
    std::string path;
    bool cache_expected;
  } cases[] = {{"/usr/bin:/bin", true}, {empty_path.path(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir home;
    env_.set("HOME", home.path());
    env_.set("PATH", c.path);
    auto result = associate_from_environment();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), entry_under(home.path()));
    // The refresh runs on its own; the cache appears once the tool has run.
    std::string cache = home / ".local/share/applications/mimeinfo.cache";
    for (int wait = 0; c.cache_expected && wait < 200 && !exists(cache); ++wait) usleep(100000);
    EXPECT_EQ(exists(cache), c.cache_expected);
  }
}

// The real desktop tools must accept the entry and pick it as the default, also for program
// paths that need quoting (GIO only accepts an entry whose program it can find). A percent
// sign is left to the quoting table: GIO looks for the program before undoing the doubled %%.
TEST_F(FileAssociation, DesktopToolsAcceptTheEntryAndMakeItTheDefault) {
  for (const char* name : {"zentrova-plivet", "my plivet", "it's \"plivet\"", "back\\slash $x"}) {
    SCOPED_TRACE(name);
    TempDir home;
    std::string program = home / name;
    make_executable(program);
    auto result = associate(program, home.path());
    ASSERT_TRUE(result.ok()) << result.error();

    std::string entry = home / ".local/share/applications/zentrova-plivet.desktop";
    auto validate = run_tool({"desktop-file-validate", entry}, home.path());
    EXPECT_EQ(validate.status, 0) << validate.out;
    EXPECT_EQ(validate.out.find("error"), std::string::npos) << validate.out;

    for (const char* type : {"text/markdown", "text/plain"}) {
      SCOPED_TRACE(type);
      auto xdg = run_tool({"xdg-mime", "query", "default", type}, home.path());
      EXPECT_EQ(xdg.out, "zentrova-plivet.desktop\n");
      auto gio = run_tool({"gio", "mime", type}, home.path());
      EXPECT_NE(gio.out.substr(0, gio.out.find('\n')).find(": zentrova-plivet.desktop"),
                std::string::npos)
          << gio.out;
    }
  }
}

// A user list that already has a [Default Applications] group for other types: every tool
// then names the program for both of its types.
TEST_F(FileAssociation, DesktopToolsAgreeAfterAnExistingDefaultsGroup) {
  ASSERT_EQ(g_mkdir_with_parents((home_ / ".config").c_str(), 0755), 0);
  write_file(list_path(), "[Default Applications]\ntext/html=browser.desktop\n");
  std::string program = home_ / "zentrova-plivet";
  make_executable(program);
  auto result = associate(program, home_.path());
  ASSERT_TRUE(result.ok()) << result.error();
  for (const char* type : {"text/markdown", "text/plain"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(run_tool({"xdg-mime", "query", "default", type}, home_.path()).out,
              "zentrova-plivet.desktop\n");
    auto gio = run_tool({"gio", "mime", type}, home_.path());
    EXPECT_NE(gio.out.substr(0, gio.out.find('\n')).find(": zentrova-plivet.desktop"),
              std::string::npos)
        << gio.out;
  }
}

// An earlier [Default Applications] group naming another program stays first in the file.
// GIO merges groups of the same name with later keys winning, so the block still decides there;
// xdg-mime's own reader stops at the first match, so only types the earlier group does not
// name are checked with it.
TEST_F(FileAssociation, BlockAfterAnotherDefaultsGroupStillWinsForGio) {
  std::string applications = home_ / ".local/share/applications";
  ASSERT_EQ(g_mkdir_with_parents(applications.c_str(), 0755), 0);
  ASSERT_EQ(g_mkdir_with_parents((home_ / ".config").c_str(), 0755), 0);
  write_file(applications + "/other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
             "MimeType=text/plain;text/markdown;\n");
  write_file(list_path(), "[Default Applications]\ntext/plain=other.desktop\n");
  std::string program = home_ / "zentrova-plivet";
  make_executable(program);

  auto result = associate(program, home_.path());
  ASSERT_TRUE(result.ok()) << result.error();
  for (const char* type : {"text/markdown", "text/plain"}) {
    SCOPED_TRACE(type);
    auto gio = run_tool({"gio", "mime", type}, home_.path());
    EXPECT_NE(gio.out.substr(0, gio.out.find('\n')).find(": zentrova-plivet.desktop"),
              std::string::npos)
        << gio.out;
  }
  auto xdg = run_tool({"xdg-mime", "query", "default", "text/markdown"}, home_.path());
  EXPECT_EQ(xdg.out, "zentrova-plivet.desktop\n");
}

// The command as the program runs it: a process of its own (GIO reads the user's folders once
// per process), with only `env` and the working folder `working`.
ToolRun run_command(std::vector<std::string> env, const std::string& working) {
  std::vector<gchar*> args{const_cast<gchar*>(PLIVET_ASSOCIATE_HELPER), nullptr};
  env.push_back("PATH=/usr/bin:/bin");
  env.push_back("XDG_DATA_DIRS=/usr/share");
  env.push_back("GIO_USE_VFS=local");
  std::vector<gchar*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  gchar* out = nullptr;
  ToolRun run;
  platform::ErrorSlot failure;
  if (!g_spawn_sync(working.c_str(), args.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr,
                    &out, nullptr, &run.status, failure.out())) {
    run.out = failure.message();
    return run;
  }
  platform::GCharPtr own_out(out);
  run.out = out;
  return run;
}

// Success is answered only when the desktop really opens both types with the program: the
// list goes where GIO reads it, an empty HOME is no folder, and a list that names the entry
// only to remove it is reported.
TEST(AssociationCommand, AnswersSuccessOnlyWhenTheDesktopOpensBothTypesWithIt) {
  TempDir root;
  const std::string home = root / "home", config = root / "config", work = root / "work";
  for (const std::string& folder : {home, config, work})
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0755), 0);
  const std::string success =
      "Associations créées : " + entry_under(home) + " (relancez le gestionnaire de fichiers)\n";

  // XDG_CONFIG_HOME set: the list belongs there, not under HOME.
  auto moved = run_command({"HOME=" + home, "XDG_CONFIG_HOME=" + config}, work);
  EXPECT_EQ(moved.out, success);
  EXPECT_TRUE(exists(config + "/mimeapps.list"));
  EXPECT_FALSE(exists(home + "/.config/mimeapps.list"));

  // An empty HOME: nothing is written under the working folder.
  auto empty = run_command({"HOME="}, work);
  EXPECT_EQ(empty.out, "error: HOME introuvable\n");
  EXPECT_TRUE(testing_support::entries_of(work).empty());

  // The entry removed for text, another program its default; markdown is ours.
  TempDir other_home;
  std::string applications = other_home / ".local/share/applications";
  ASSERT_EQ(g_mkdir_with_parents(applications.c_str(), 0755), 0);
  ASSERT_EQ(g_mkdir_with_parents((other_home / ".config").c_str(), 0755), 0);
  write_file(applications + "/other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
             "MimeType=text/plain;\n");
  write_file(other_home / ".config/mimeapps.list",
             "[Removed Associations]\ntext/plain=zentrova-plivet.desktop\n\n"
             "[Default Applications]\ntext/markdown=zentrova-plivet.desktop\n"
             "text/plain=other.desktop\n");
  auto removed = run_command({"HOME=" + other_home.path()}, work);
  EXPECT_EQ(removed.out,
            "error: association sans effet pour text/plain : le bureau l'ouvre toujours avec "
            "other.desktop\n");
  EXPECT_NE(removed.status, 0);
}

}  // namespace
