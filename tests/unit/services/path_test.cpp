/*
 * Checks the path commands by calling the service as a page would and comparing the JSON it
 * answers. call() runs one command and wraps the outcome as {"ok": value} or {"err": text}, which
 * ok() and err() build for the expected side. Commands that depend only on their arguments are
 * listed as tables of cases for one parameterized test. Resolving and the standard folders depend
 * on the process, so they have tests that set the working folder or environment, or ask GLib for
 * the same folder.
 */
#include "services/path/path.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "support/scoped_env.h"
#include "support/service_call.h"
#include "support/temp_dir.h"

namespace {

using platform::Answer;
using platform::Json;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Goes into the service and into the expected application folders, so both sides must use this one
// value.
constexpr const char* kIdentifier = "org.example.pathtest";

// What one call answered: {"ok": value} or {"err": text}, or null when it was not answered.
Json call(const std::string& command, platform::Payload payload, bool* handled = nullptr) {
  // The responder writes into this local variable, so the command has to answer before
  // call_service returns.
  std::optional<Answer> answer;
  bool known = testing_support::call_service(
      services::path_service(kIdentifier), command, std::move(payload),
      std::make_shared<platform::Responder>([&answer](Answer a) { answer = std::move(a); }));
  // Set before the early returns, because null alone does not tell an unknown command from one
  // that gave no answer.
  if (handled) *handled = known;
  if (!known) return nullptr;
  if (!answer) return nullptr;
  return Json{{answer->ok ? "ok" : "err", answer->json}};
}

// Shorthand for the usual case of JSON arguments; the other overload also takes a bytes payload.
Json call(const std::string& command, Json args) {
  return call(command, platform::Payload{std::move(args)});
}

Json ok(Json value) {
  return Json{{"ok", std::move(value)}};
}
Json err(const std::string& text) {
  return Json{{"err", text}};
}

// One call and the whole wrapped answer, so a table can mix successes and errors.
struct TextCase {
  const char* command;
  Json args;
  Json answer;
};

// GoogleTest finds this by its name and uses it to print the parameter, so a failing case shows
// its command and arguments.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.command << " " << c.args.dump();
}

// Has no state of its own. Each INSTANTIATE_TEST_SUITE_P below adds a named group of cases that
// all run through the same body.
class PathText : public testing::TestWithParam<TextCase> {};

TEST_P(PathText, Answers) {
  const TextCase& c = GetParam();
  EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
}

// Pieces are put together first and normalized after. An absolute piece does not start over, so
// "/usr/" and "//lib" give /usr/lib, and empty pieces vanish. In "..", "a", "../..", the first
// ".." of the last piece cancels "a" and the second is kept, which leaves "../..". No pieces at
// all give ".".
INSTANTIATE_TEST_SUITE_P(
    Join, PathText,
    testing::Values(TextCase{"join", {{"paths", {"a", "b/", "../c"}}}, ok("a/c")},
                    TextCase{"join", {{"paths", {"/usr/", "//lib", ".", "x"}}}, ok("/usr/lib/x")},
                    TextCase{"join", {{"paths", {"a", "", "b"}}}, ok("a/b")},
                    TextCase{"join", {{"paths", {"..", "a", "../.."}}}, ok("../..")},
                    TextCase{"join", {{"paths", Json::array()}}, ok(".")}));

// ".." removes the part before it, and is kept when a relative path has nothing left to remove:
// "../x/../../y" loses only x and becomes "../../y". At the root it is dropped, since / has no
// parent. A path that comes out empty is written ".", and a trailing slash goes.
INSTANTIATE_TEST_SUITE_P(
    Normalize, PathText,
    testing::Values(TextCase{"normalize", {{"path", "/a//b/./c/../d/"}}, ok("/a/b/d")},
                    TextCase{"normalize", {{"path", "../x/../../y"}}, ok("../../y")},
                    TextCase{"normalize", {{"path", "/../a"}}, ok("/a")},
                    TextCase{"normalize", {{"path", "a/.."}}, ok(".")},
                    TextCase{"normalize", {{"path", ""}}, ok(".")},
                    TextCase{"normalize", {{"path", "//"}}, ok("/")},
                    TextCase{"normalize", {{"path", "été/./ü"}}, ok("été/ü")}));

// A trailing slash is ignored, so /a/b/ has the name b. "ext" may come with or without its dot and
// is cut only when it matches; null counts as not given. A leading dot does not start an
// extension, so ".md" keeps its whole name and ".bashrc" has none. Having no file name and having
// no extension are separate errors.
INSTANTIATE_TEST_SUITE_P(
    Parts, PathText,
    testing::Values(
        TextCase{"dirname", {{"path", "/a/b/c.txt"}}, ok("/a/b")},
        TextCase{"dirname", {{"path", "/a/b/"}}, ok("/a")},
        TextCase{"dirname", {{"path", "file"}}, ok(".")},
        TextCase{"dirname", {{"path", "/"}}, ok("/")},
        TextCase{"basename", {{"path", "/a/b/notes.md"}}, ok("notes.md")},
        TextCase{"basename", {{"path", "/a/b/notes.md"}, {"ext", ".md"}}, ok("notes")},
        TextCase{"basename", {{"path", "/a/b/notes.md"}, {"ext", "md"}}, ok("notes")},
        TextCase{"basename", {{"path", "/a/b/notes.md"}, {"ext", ".txt"}}, ok("notes.md")},
        TextCase{"basename", {{"path", "/a/b/notes.md"}, {"ext", nullptr}}, ok("notes.md")},
        TextCase{"basename", {{"path", "/a/.md"}, {"ext", ".md"}}, ok(".md")},
        TextCase{"basename", {{"path", "/a/b/"}}, ok("b")},
        TextCase{"basename", {{"path", "/"}}, err("path has no file name")},
        TextCase{"basename", {{"path", ""}}, err("path has no file name")},
        TextCase{"extname", {{"path", "/a/notes.table.md"}}, ok("md")},
        TextCase{"extname", {{"path", "archive.tar.gz/"}}, ok("gz")},
        TextCase{"extname", {{"path", "/a/.bashrc"}}, err("path has no extension")},
        TextCase{"extname", {{"path", "/a.d/file"}}, err("path has no extension")},
        TextCase{"extname", {{"path", "archive."}}, err("path has no extension")},
        TextCase{"extname", {{"path", "/"}}, err("path has no file name")},
        TextCase{"is_absolute", {{"path", "/x"}}, ok(true)},
        TextCase{"is_absolute", {{"path", "x/y"}}, ok(false)},
        TextCase{"is_absolute", {{"path", ""}}, ok(false)}));

// The texts are compared whole, as they are what a page sees. A missing key, a wrong type and a
// wrong value each have their own wording: for "directory", a string or 2.5 is an invalid type,
// while the integers 0, 24 and -21 are invalid values. Null is refused for a required path, though
// it is accepted for the optional "ext". The last case has a valid directory, so the error must
// come from its optional path.
INSTANTIATE_TEST_SUITE_P(
    ArgumentErrors, PathText,
    testing::Values(
        TextCase{"join", Json::object(),
                 err("invalid args `paths` for command `join`: command join missing required key "
                     "paths")},
        TextCase{"join",
                 {{"paths", "a"}},
                 err("invalid args `paths` for command `join`: invalid type: string \"a\", "
                     "expected a sequence")},
        TextCase{"resolve",
                 {{"paths", {"a", 5}}},
                 err("invalid args `paths` for command `resolve`: invalid type: integer `5`, "
                     "expected a string")},
        TextCase{"normalize",
                 {{"path", 5}},
                 err("invalid args `path` for command `normalize`: invalid type: integer `5`, "
                     "expected a string")},
        TextCase{"dirname",
                 {{"path", nullptr}},
                 err("invalid args `path` for command `dirname`: invalid type: null, expected a "
                     "string")},
        TextCase{"basename",
                 {{"path", "a"}, {"ext", true}},
                 err("invalid args `ext` for command `basename`: invalid type: boolean `true`, "
                     "expected a string")},
        TextCase{"extname", Json::object(),
                 err("invalid args `path` for command `extname`: command extname missing "
                     "required key path")},
        TextCase{"is_absolute",
                 {{"path", Json::array()}},
                 err("invalid args `path` for command `is_absolute`: invalid type: sequence, "
                     "expected a string")},
        TextCase{"resolve_directory", Json::object(),
                 err("invalid args `directory` for command `resolve_directory`: command "
                     "resolve_directory missing required key directory")},
        TextCase{"resolve_directory",
                 {{"directory", "Home"}},
                 err("invalid args `directory` for command `resolve_directory`: invalid type: "
                     "string \"Home\", expected a base directory")},
        TextCase{"resolve_directory",
                 {{"directory", 2.5}},
                 err("invalid args `directory` for command `resolve_directory`: invalid type: "
                     "floating point `2.5`, expected a base directory")},
        TextCase{"resolve_directory",
                 {{"directory", 0}},
                 err("invalid args `directory` for command `resolve_directory`: invalid value: "
                     "integer `0`, expected a base directory")},
        TextCase{"resolve_directory",
                 {{"directory", 24}},
                 err("invalid args `directory` for command `resolve_directory`: invalid value: "
                     "integer `24`, expected a base directory")},
        TextCase{"resolve_directory",
                 {{"directory", -21}},
                 err("invalid args `directory` for command `resolve_directory`: invalid value: "
                     "integer `-21`, expected a base directory")},
        TextCase{"resolve_directory",
                 {{"directory", 21}, {"path", 5}},
                 err("invalid args `path` for command `resolve_directory`: invalid type: integer "
                     "`5`, expected a string")}));

// Raw bytes have no keys to look in, so the error names the kind of payload and does not call the
// key missing.
TEST(PathService, BytesPayloadIsAnArgumentError) {
  EXPECT_EQ(call("normalize", platform::Payload{platform::Bytes{1, 2}}),
            err("invalid args `path` for command `normalize`: command normalize expected a value "
                "for key path but the IPC call used a bytes payload"));
}

TEST(PathService, OtherCommandsAreNotOffered) {
  // "Join" is here because command names match by exact case.
  for (const char* command : {"close", "sep", "Join", ""}) {
    // Starts as true, so the false checked below can only have been set by the call.
    bool handled = true;
    EXPECT_EQ(call(command, platform::Payload{Json::object()}, &handled), nullptr) << command;
    EXPECT_FALSE(handled) << command;
  }
}

// Resolving against the working folder; the test moves into a folder of its own.
class PathResolve : public testing::Test {
 protected:
  // The old folder is remembered before moving. here_ is read back from the system instead of
  // taken from dir_, because a temporary path that goes through a symbolic link would be reported
  // in its resolved form.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    here_ = std::filesystem::current_path().string();
  }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time dir_ goes.
  void TearDown() override { std::filesystem::current_path(previous_); }

  TempDir dir_;
  std::filesystem::path previous_;
  std::string here_;
};

TEST_F(PathResolve, AgainstTheWorkingFolder) {
  const std::string parent = std::filesystem::path(here_).parent_path().string();
  // Unlike join, an absolute piece starts over: "x" is lost once "/etc" comes, which gives
  // /etc/y/z. Without one, the pieces go below the working folder, so "a" and "../b/" end at its
  // b. Going up from the root stays at the root, and an empty list is the working folder itself.
  struct Case {
    Json paths;
    std::string answer;
  } cases[] = {
      {Json::array(), here_},
      {{"a", "../b/"}, here_ + "/b"},
      {{".."}, parent},
      {{"x", "/etc", "y", "./z"}, "/etc/y/z"},
      {{"/", "..", "..", "usr"}, "/usr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("resolve", {{"paths", c.paths}}), ok(c.answer)) << c.paths.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(here_ + "/b")) << "resolve must not create anything";
}

// g_build_filename reads its arguments up to the first null, so leaving out b, or both a and b,
// simply ends the path sooner. The text is copied into the returned string before `path` goes out
// of scope.
std::string built(const char* base, const char* a = nullptr, const char* b = nullptr) {
  platform::GCharPtr path(g_build_filename(base, a, b, nullptr));
  return path.get();
}

TEST(PathService, StandardFolders) {
  // Each base directory against the folder the desktop names for it.
  struct Case {
    // The number a page sends to name the base directory.
    int directory;
    // The expected folder, looked up when the case runs; no value means that the command must
    // answer "unknown path".
    std::function<std::optional<std::string>()> folder;
  } cases[] = {
      {21, [] { return std::string(g_get_home_dir()); }},
      {3, [] { return std::string(g_get_user_config_dir()); }},
      {4, [] { return std::string(g_get_user_data_dir()); }},
      {2, [] { return std::string(g_get_user_cache_dir()); }},
      {12, [] { return std::string(g_get_tmp_dir()); }},
      {13, [] { return built(g_get_user_config_dir(), kIdentifier); }},
      {14, [] { return built(g_get_user_data_dir(), kIdentifier); }},
      {16, [] { return built(g_get_user_cache_dir(), kIdentifier); }},
      {17, [] { return built(g_get_user_data_dir(), kIdentifier, "logs"); }},
      {6,
       []() -> std::optional<std::string> {
         // GLib answers null when the desktop has no such folder set, and a std::string must not
         // be built from null.
         const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
         return dir ? std::optional<std::string>(dir) : std::nullopt;
       }},
      {7,
       []() -> std::optional<std::string> {
         const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
         return dir ? std::optional<std::string>(dir) : std::nullopt;
       }},
  };
  for (const auto& c : cases) {
    std::optional<std::string> folder = c.folder();
    Json expected = folder ? ok(*folder) : err("unknown path");
    EXPECT_EQ(call("resolve_directory", {{"directory", c.directory}}), expected) << c.directory;
  }
}

// The path is joined to the folder and normalized as text, so "notes" need not exist for
// "notes/../a.md" to become a.md in the home folder. An empty or null path gives the folder
// itself, with no slash added.
TEST(PathService, StandardFolderWithAPathBelowIt) {
  const std::string home = g_get_home_dir();
  EXPECT_EQ(call("resolve_directory", {{"directory", 21}, {"path", "notes/../a.md"}}),
            ok(home + "/a.md"));
  EXPECT_EQ(call("resolve_directory", {{"directory", 21}, {"path", ""}}), ok(home));
  EXPECT_EQ(call("resolve_directory", {{"directory", 21}, {"path", nullptr}}), ok(home));
}

// An absolute XDG_BIN_HOME is used as it is. A relative one is passed over, as it would depend on
// the working folder, and the answer is .local/bin in the home folder.
TEST(PathService, ExecutableFolderFollowsTheEnvironment) {
  TempDir bin;
  ScopedEnv env;
  env.set("XDG_BIN_HOME", bin.path());
  EXPECT_EQ(call("resolve_directory", {{"directory", 19}}), ok(bin.path()));
  // call() asks path_service for the service again each time, so the changed variable takes effect
  // in the next call.
  env.set("XDG_BIN_HOME", "relative/bin");
  EXPECT_EQ(call("resolve_directory", {{"directory", 19}}),
            ok(std::string(g_get_home_dir()) + "/.local/bin"));
}

}  // namespace
