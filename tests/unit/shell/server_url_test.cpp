#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "shell/settings/server_url.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::CurrentFolder;

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* kVariable = "ZENTROVA_SERVER_URL";
// Relative to HOME. The permission test spells the same folder out in its chmod paths, so the two
// must change together.
constexpr const char* kConfigFolder = ".config/zentrova-plivet";
constexpr const char* kFromFile = "https://config.example.net/plivet.php";
// A complete JSON object with nothing before or after it, so that rows can add bytes on either
// side and show what is tolerated around a document.
const std::string kGoodConfig = std::string("{\"server_url\": \"") + kFromFile + "\"}";

// Returns void because ASSERT_EQ needs that. A failure ends only this helper and is recorded; the
// calling test carries on.
void make_folders(const std::string& path) {
  ASSERT_EQ(g_mkdir_with_parents(path.c_str(), 0755), 0) << path;
}

std::string config_path(const std::string& home) {
  return home + "/" + kConfigFolder + "/config.json";
}

// What HOME holds during the lookup. The file itself is created in a real folder whichever value
// is used, so a built-in result for Unset or NotUtf8 comes from HOME and not from a missing file.
enum class Home { Folder, FolderWithSlash, Unset, Empty, NotUtf8 };
// Folder creates a directory that is itself named config.json, so the path exists but holds no
// text to read.
enum class Config { None, File, Folder };

struct Case {
  const char* name;
  // An empty string is a case of its own: the variable is then set, but to nothing.
  std::optional<std::string> variable;  // unset when absent
  Config config;
  // Written only for Config::File. It is a std::string because some rows contain NUL bytes, which
  // would cut a C string short.
  std::string config_bytes;
  // The test also derives the expected source from this value, so a row that expects the file's
  // address must not have that address inside its variable.
  std::string expected;
  Home home = Home::Folder;
};

// Must stay above kCases, as must kGoodConfig: strings built at start-up are initialised in the
// order they are defined in the file, and the rows copy both.
const std::string kBuiltIn = shell::kBuiltInServerUrl;

// Rows whose variable should lose have a good file beside it, so falling through gives kFromFile
// and cannot be confused with the built-in. Rows about the file's contents leave the variable
// unset, so a refused file shows as kBuiltIn. One syntax error refuses the whole document, even
// after a readable address, as the trailing comma and trailing text rows show. The doubled
// backslashes are JSON escapes, so those rows show that trimming happens after the JSON string has
// been decoded.
const Case kCases[] = {
    {"variable wins over the file", "https://env.example.org/p", Config::File, kGoodConfig,
     "https://env.example.org/p"},
    {"variable unset reads the file", std::nullopt, Config::File, kGoodConfig, kFromFile},
    {"variable of spaces reads the file", "   ", Config::File, kGoodConfig, kFromFile},
    {"empty variable reads the file", "", Config::File, kGoodConfig, kFromFile},
    {"variable trimmed, inner spaces kept", "\thttps://env.example.org/a b  c\n", Config::File,
     kGoodConfig, "https://env.example.org/a b  c"},
    {"variable trimmed of Unicode white space",
     "\xE3\x80\x80\xC2\xA0\xC2\x85https://env.example.org/x\xE2\x80\xA8\xE2\x80\xAF\xE3\x80\x80",
     Config::None, "", "https://env.example.org/x"},
    {"zero-width space is not white space", "\xE2\x80\x8Bu\xE2\x80\x8B", Config::None, "",
     "\xE2\x80\x8Bu\xE2\x80\x8B"},
    {"variable of Unicode white space only reads the file", "\xE3\x80\x80\xC2\xA0\v\f\r",
     Config::File, kGoodConfig, kFromFile},
    {"variable not UTF-8 is ignored", "\xFFhttps://env.example.org/", Config::File, kGoodConfig,
     kFromFile},
    {"variable cut UTF-8 sequence is ignored", "https://env.example.org/\xE3\x80", Config::File,
     kGoodConfig, kFromFile},
    {"no variable, no file", std::nullopt, Config::None, "", kBuiltIn},
    {"HOME unset", std::nullopt, Config::File, kGoodConfig, kBuiltIn, Home::Unset},
    {"HOME empty means the working folder", std::nullopt, Config::File, kGoodConfig, kFromFile,
     Home::Empty},
    {"HOME ending in a slash", std::nullopt, Config::File, kGoodConfig, kFromFile,
     Home::FolderWithSlash},
    {"HOME not UTF-8", std::nullopt, Config::File, kGoodConfig, kBuiltIn, Home::NotUtf8},
    {"value with spaces around", std::nullopt, Config::File,
     "{\"server_url\": \"  \\thttps://config.example.net/x y\\n \"}",
     "https://config.example.net/x y"},
    {"value with escaped Unicode white space around", std::nullopt, Config::File,
     "{\"server_url\": \"\\u3000\\u00a0https://config.example.net/\\u2029\"}",
     "https://config.example.net/"},
    {"white space around the document", std::nullopt, Config::File, "\n \t" + kGoodConfig + "\r\n ",
     kFromFile},
    {"other keys and nesting ignored", std::nullopt, Config::File,
     "{\"a\": {\"server_url\": \"https://nested.example/\"}, \"server_url\": "
     "\"https://top.example/\", "
     "\"b\": [1, 2]}",
     "https://top.example/"},
    {"key only nested", std::nullopt, Config::File,
     "{\"a\": {\"server_url\": \"https://x.example/\"}}", kBuiltIn},
    {"value a bare word", std::nullopt, Config::File, "{\"server_url\": \"tableur\"}", "tableur"},
    {"value of spaces", std::nullopt, Config::File, "{\"server_url\": \"  \\t \"}", kBuiltIn},
    {"value a number", std::nullopt, Config::File, "{\"server_url\": 42}", kBuiltIn},
    {"value null", std::nullopt, Config::File, "{\"server_url\": null}", kBuiltIn},
    {"value an array", std::nullopt, Config::File, "{\"server_url\": [\"https://x.example/\"]}",
     kBuiltIn},
    {"value an object", std::nullopt, Config::File,
     "{\"server_url\": {\"server_url\": \"https://x.example/\"}}", kBuiltIn},
    {"top-level array", std::nullopt, Config::File, "[{\"server_url\": \"https://x.example/\"}]",
     kBuiltIn},
    {"top-level string", std::nullopt, Config::File, "\"https://x.example/\"", kBuiltIn},
    {"empty file", std::nullopt, Config::File, "", kBuiltIn},
    {"trailing comma", std::nullopt, Config::File, "{\"server_url\": \"https://x.example/\",}",
     kBuiltIn},
    {"line comment", std::nullopt, Config::File, "// mine\n" + kGoodConfig, kBuiltIn},
    {"block comment", std::nullopt, Config::File,
     "{\"server_url\": /* mine */ \"https://x.example/\"}", kBuiltIn},
    {"byte-order mark", std::nullopt, Config::File, "\xEF\xBB\xBF" + kGoodConfig, kBuiltIn},
    {"trailing text", std::nullopt, Config::File, kGoodConfig + " x", kBuiltIn},
    {"second document", std::nullopt, Config::File, kGoodConfig + kGoodConfig, kBuiltIn},
    {"NUL byte before", std::nullopt, Config::File, std::string(1, '\0') + kGoodConfig, kBuiltIn},
    {"NUL byte after", std::nullopt, Config::File, kGoodConfig + std::string(1, '\0'), kBuiltIn},
    {"NUL byte inside the value", std::nullopt, Config::File,
     "{\"server_url\": \"https://x.example/" + std::string(1, '\0') + "\"}", kBuiltIn},
    {"file not UTF-8", std::nullopt, Config::File, "{\"server_url\": \"https://x.example/\xFF\"}",
     kBuiltIn},
    {"single quotes", std::nullopt, Config::File, "{'server_url': 'https://x.example/'}", kBuiltIn},
    {"file is a folder", std::nullopt, Config::Folder, "", kBuiltIn},
    // Numbers beyond what a double holds are still valid JSON; only the address matters.
    {"number beyond the double range", std::nullopt, Config::File,
     "{\"size\": 1e400, \"small\": -1.5E+999, \"server_url\": \"https://x.example/\"}",
     "https://x.example/"},
    {"integer of 400 digits", std::nullopt, Config::File,
     "{\"n\": [" + std::string(400, '9') + "], \"server_url\": \"https://x.example/\"}",
     "https://x.example/"},
    {"number-like text inside a string", std::nullopt, Config::File,
     "{\"server_url\": \"https://x.example/1e400\"}", "https://x.example/1e400"},
    {"invalid number still refused", std::nullopt, Config::File,
     "{\"n\": 01e400, \"server_url\": \"https://x.example/\"}", kBuiltIn},
};

TEST(ServerUrl, ResolvesFromVariableFileOrBuiltIn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so that no row finds the file of the one before.
    TempDir dir;
    std::string home = dir.path();
    // The byte 0xFF occurs in no valid UTF-8 text. The good file is still created in this folder,
    // so getting the built-in address means the name of HOME was refused.
    if (c.home == Home::NotUtf8) home = dir / "\xFFhome";
    if (c.config == Config::File) {
      make_folders(home + "/" + kConfigFolder);
      write_file(config_path(home), c.config_bytes);
    } else if (c.config == Config::Folder) {
      // Passes the path of config.json itself, so a folder takes the place of the file.
      make_folders(config_path(home));
    }

    ScopedEnv env;
    // The variable is unset explicitly, since the environment that started the tests may already
    // have it.
    if (c.variable)
      env.set(kVariable, *c.variable);
    else
      env.unset(kVariable);
    switch (c.home) {
      case Home::Folder:
      case Home::NotUtf8:
        env.set("HOME", home);
        break;
      case Home::FolderWithSlash:
        // The file was created through the path without the slash; only the value of HOME ends in
        // one.
        env.set("HOME", home + "/");
        break;
      case Home::Unset:
        env.unset("HOME");
        break;
      case Home::Empty:
        env.set("HOME", "");
        break;
    }
    // With HOME unset or empty, a file under the working folder must count only for the empty
    // HOME, which names it.
    CurrentFolder here(dir.path());
    EXPECT_EQ(shell::get_server_url(), c.expected);
    // The failure page names where the address came from.
    shell::ServerUrlSource source =
        c.expected == kBuiltIn ? shell::ServerUrlSource::BuiltIn
        : c.variable && c.variable->find(c.expected) != std::string::npos
            ? shell::ServerUrlSource::Environment
            : shell::ServerUrlSource::ConfigFile;
    EXPECT_EQ(shell::resolve_server_url().source, source);
  }
}

// A file that is there but gives no address says where and why, so that the user can mend it;
// the cap on its size holds to the byte.
TEST(ServerUrl, AFilePassedOverSaysWhereAndWhy) {
  constexpr std::size_t kCap = 1024 * 1024;
  auto padded_to = [](std::size_t size) {
    return kGoodConfig + std::string(size - kGoodConfig.size(), ' ');
  };
  struct Case {
    const char* name;
    Config config;
    std::string bytes;
    const char* reason;  // null: the file is used, or there is none
  };
  const Case cases[] = {
      {"a trailing comma", Config::File, "{\"server_url\": \"https://x.example/\",}",
       "it is not strict JSON: at line 1, column 37, syntax error while parsing object key"},
      {"a comment on the second line", Config::File, "{\n  // mine\n  \"server_url\": \"x\"}",
       "it is not strict JSON: at line 2, column 3"},
      {"columns count characters", Config::File, "{\"é\": 1,\n \"ü\": 2 x}",
       "it is not strict JSON: at line 2, column 9"},
      {"one byte over the cap", Config::File, padded_to(kCap + 1), "it is larger than 1 MiB"},
      {"exactly the cap", Config::File, padded_to(kCap), nullptr},
      {"no server_url", Config::File, "{\"server\": \"https://x.example/\"}",
       "it holds no text \"server_url\" in its top-level object"},
      {"server_url a number", Config::File, "{\"server_url\": 42}",
       "it holds no text \"server_url\""},
      {"server_url empty", Config::File, "{\"server_url\": \" \"}", "its \"server_url\" is empty"},
      {"a byte-order mark", Config::File, "\xEF\xBB\xBF" + kGoodConfig, "byte-order mark"},
      {"not UTF-8", Config::File, "{\"server_url\": \"\xFF\"}", "it is not UTF-8 text"},
      {"a NUL byte", Config::File, kGoodConfig + std::string(1, '\0'),
       "it holds a NUL byte at line 1, column 56"},
      {"a folder", Config::Folder, "", "it cannot be read: Is a directory"},
      {"no file", Config::None, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    if (c.config == Config::File) {
      make_folders(home / kConfigFolder);
      write_file(config_path(home.path()), c.bytes);
    } else if (c.config == Config::Folder) {
      make_folders(config_path(home.path()));
    }
    ScopedEnv env;
    env.unset(kVariable);
    env.set("HOME", home.path());
    const shell::ServerUrl address = shell::resolve_server_url();
    if (!c.reason) {
      EXPECT_FALSE(address.unused_config.has_value()) << address.unused_config->reason;
      EXPECT_EQ(address.url, c.config == Config::None ? kBuiltIn : kFromFile);
      continue;
    }
    EXPECT_EQ(address.url, kBuiltIn);
    EXPECT_EQ(address.source, shell::ServerUrlSource::BuiltIn);
    ASSERT_TRUE(address.unused_config.has_value());
    EXPECT_EQ(address.unused_config->path, config_path(home.path()));
    EXPECT_NE(address.unused_config->reason.find(c.reason), std::string::npos)
        << address.unused_config->reason;
  }
}

// All the lookups run in one process with nothing between them but the change under test, so a
// value remembered from an earlier call would show as the previous address.
TEST(ServerUrl, EveryCallReadsTheFileAnew) {
  TempDir dir;
  make_folders(dir / kConfigFolder);
  ScopedEnv env;
  env.unset(kVariable);
  env.set("HOME", dir.path());
  write_file(config_path(dir.path()), "{\"server_url\": \"https://first.example/\"}");
  EXPECT_EQ(shell::get_server_url(), "https://first.example/");
  write_file(config_path(dir.path()), "{\"server_url\": \"https://second.example/\"}");
  EXPECT_EQ(shell::get_server_url(), "https://second.example/");
  // Stops here if the file stays, because the next lookup would then rightly give the second
  // address.
  ASSERT_EQ(unlink(config_path(dir.path()).c_str()), 0);
  EXPECT_EQ(shell::get_server_url(), kBuiltIn);
  env.set(kVariable, "https://env.example/");
  EXPECT_EQ(shell::get_server_url(), "https://env.example/");
}

// Permission cases run as an unprivileged user in a home that user owns.
TEST(ServerUrl, FileThatCannotBeReachedGivesTheBuiltIn) {
  struct Mode {
    const char* name;
    const char* chmod_path;  // relative to HOME
    mode_t mode;
  };
  // Mode 0200 leaves the owner only writing. Mode 0600 on the folder takes away its search bit, so
  // the file inside cannot be opened although its own mode allows it. The control row runs the
  // same set-up with a readable file and shows that the other two results come from the mode
  // alone.
  const Mode modes[] = {
      {"file without read permission", ".config/zentrova-plivet/config.json", 0200},
      {"folder on the way not searchable", ".config/zentrova-plivet", 0600},
      {"control: readable", ".config/zentrova-plivet/config.json", 0644},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    std::string home = dir / "home";
    make_folders(home + "/" + kConfigFolder);
    write_file(config_path(home), kGoodConfig);
    // Every level from home down changes owner, so the owner bits set below are the ones that
    // apply to the reader. Giving files to another user needs privilege, and the test ends here if
    // that is refused.
    for (const std::string& path :
         {home, home + "/.config", home + "/" + kConfigFolder, config_path(home)}) {
      ASSERT_EQ(chown(path.c_str(), testing_support::unprivileged_uid(),
                      testing_support::unprivileged_gid()),
                0);
    }
    // The outer folder is not handed over, so that user passes through it by the bits for others.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Comes last, since a folder without its search bit could bar the steps above from the file
    // inside it.
    ASSERT_EQ(chmod((home + "/" + m.chmod_path).c_str(), m.mode), 0);
    ScopedEnv env;
    env.unset(kVariable);
    env.set("HOME", home);
    std::string expected = m.mode == 0644 ? kFromFile : kBuiltIn;
    // Permission bits do not hold back root, so the lookup has to run as the other user for the
    // modes to count.
    EXPECT_EQ(testing_support::run_unprivileged([] { return shell::get_server_url(); }), expected);
  }
}

// A set variable decides alone: a configuration file that would block any reader (a pipe
// without a writer) must not even be opened.
TEST(ServerUrl, SetVariableLeavesTheFileUnread) {
  TempDir dir;
  make_folders(dir / kConfigFolder);
  // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. A
  // lookup that opened the file would hang, which is why it runs in a child process.
  ASSERT_EQ(mkfifo(config_path(dir.path()).c_str(), 0644), 0);
  ScopedEnv env;
  env.set(kVariable, "https://env.example/");
  env.set("HOME", dir.path());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    // Set in the child because fork does not pass alarms on. If the lookup hangs, SIGALRM ends the
    // child after five seconds and the parent sees a death by signal.
    alarm(5);
    std::string url = shell::get_server_url();
    // Both ways out use _exit, so the child does not run the destructors and exit handlers it
    // shares with the parent, such as that of the temporary folder. Status 4 marks a failed or
    // short write.
    if (write(fds[1], url.data(), url.size()) != static_cast<ssize_t>(url.size())) _exit(4);
    _exit(0);
  }
  // The parent has to give up its copy of the writing end, or the read loop below would wait for
  // an end of file that does not come.
  close(fds[1]);
  std::string out;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits only after the pipe has been read to its end, so the child cannot be stuck writing to a
  // full pipe.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the lookup blocked on the configuration file";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "https://env.example/");
}

// The scheme and path are compared exactly but the host only has to be there, so the address can
// move to another host without a change here.
TEST(ServerUrl, BuiltInIsAnHttpsAddressOfPlivetPhp) {
  GUri* uri = g_uri_parse(shell::kBuiltInServerUrl, G_URI_FLAGS_NONE, nullptr);
  // g_uri_parse gives nullptr for text it cannot parse, and the getters below need a real object.
  ASSERT_NE(uri, nullptr) << shell::kBuiltInServerUrl;
  EXPECT_STREQ(g_uri_get_scheme(uri), "https");
  EXPECT_STREQ(g_uri_get_path(uri), "/plivet.php");
  EXPECT_NE(g_uri_get_host(uri), nullptr);
  g_uri_unref(uri);
}

}  // namespace
