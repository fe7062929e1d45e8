#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace {

using platform::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TestApp;
using testing_support::write_file;

constexpr const char* kPage = "plivet-test://localhost/files.html";

// Has to run before t.load(kPage). The page is empty because the tests need only the bridge in it.
void serve_page() {
  TestApp::set_test_page("files.html", "<!doctype html><title>files</title>");
}

// Calls `cmd` through the page's bridge and answers {"ok": result} or {"err": rejection}.
Json invoke(TestApp& t, const std::string& cmd, const Json& args = Json::object()) {
  // Both the name and the arguments are dumped as JSON, so quotes, line ends and backslashes in a
  // path or text reach the script intact.
  auto r = t.run("try { return {ok: await window.__PLIVET__.core.invoke(" + Json(cmd).dump() +
                 ", " + args.dump() + ")}; } catch (e) { return {err: e}; }");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

// ok(nullptr) is {"ok": null}, the answer of a command that succeeds with nothing to hand over.
Json ok(Json value) {
  return Json{{"ok", std::move(value)}};
}
Json err(const std::string& text) {
  return Json{{"err", text}};
}

// Takes the wording from strerror at run time, so expectations follow the C library and its
// locale. On Linux ENOENT is 2, which in English gives "No such file or directory (os error 2)".
std::string os_error(int number) {
  return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

// Passes the length explicitly, so bytes after a U+0000 count too. The digits are lower case, like
// those the page's own `hex` makes.
std::string sha256_hex(const std::string& bytes) {
  platform::GCharPtr sum(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return sum.get();
}

// `args` and `answer` are functions because their paths depend on the temporary folder, which is
// passed in when the case runs.
struct FileCase {
  const char* name;
  const char* cmd;
  std::function<Json(const TempDir&)> args;
  std::function<Json(const TempDir&)> answer;
};

TEST(FilesBridge, CommandsAnswerThePageInFrench) {
  TempDir dir;
  write_file(dir / "notes.txt", "Grüße, 世界\n");
  // The byte FF never occurs in UTF-8. The literal is split because "\xFFb" would be read as one
  // longer hex escape.
  write_file(dir / "bad.txt",
             "a\xFF"
             "b");
  std::filesystem::create_directory(dir / "listing");
  // Created out of order on purpose to the test: the expected list is in byte order, with "."
  // before "A" before "b", and it includes the hidden file.
  for (const char* name : {"b", ".hidden", "A"}) write_file(dir / "listing" + "/" + name, "x");
  // A folder among the files, which the expected listing leaves out.
  std::filesystem::create_directory(dir / "listing/sub");

  const FileCase cases[] = {
      {"read", "read_text_file",
       [](const TempDir& d) {
         return Json{{"path", d / "notes.txt"}};
       },
       [](const TempDir&) { return ok("Grüße, 世界\n"); }},
      {"read missing", "read_text_file",
       [](const TempDir& d) {
         return Json{{"path", d / "missing.txt"}};
       },
       [](const TempDir& d) {
         return err("Lecture impossible de " + d / "missing.txt" + " : " + os_error(ENOENT));
       }},
      {"read not UTF-8", "read_text_file",
       [](const TempDir& d) {
         return Json{{"path", d / "bad.txt"}};
       },
       [](const TempDir& d) {
         return err("Lecture impossible de " + d / "bad.txt" +
                    " : stream did not contain valid UTF-8");
       }},
      {"read folder", "read_text_file",
       [](const TempDir& d) {
         return Json{{"path", d / "listing"}};
       },
       [](const TempDir& d) {
         return err("Lecture impossible de " + d / "listing" + " : " + os_error(EISDIR));
       }},
      {"write into missing folder", "write_text_file",
       [](const TempDir& d) {
         return Json{{"path", d / "nowhere/new.txt"}, {"content", "x"}};
       },
       [](const TempDir&) { return err("Écriture impossible : " + os_error(ENOENT)); }},
      {"list every file", "list_dir",
       [](const TempDir& d) {
         return Json{{"path", d / "listing"}, {"ext", ""}};
       },
       [](const TempDir&) {
         return ok(Json::array({".hidden", "A", "b"}));
       }},
      {"list a file", "list_dir",
       [](const TempDir& d) {
         return Json{{"path", d / "notes.txt"}, {"ext", ""}};
       },
       [](const TempDir& d) {
         return err("Lecture du dossier " + d / "notes.txt" + " impossible : " + os_error(ENOTDIR));
       }},
      {"folder exists", "dir_exists",
       [](const TempDir& d) {
         return Json{{"path", d / "listing"}};
       },
       [](const TempDir&) { return ok(true); }},
      {"file is no folder", "dir_exists",
       [](const TempDir& d) {
         return Json{{"path", d / "notes.txt"}};
       },
       [](const TempDir&) { return ok(false); }},
  };

  serve_page();
  TestApp t;
  ASSERT_TRUE(t.load(kPage));
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invoke(t, c.cmd, c.args(dir)), c.answer(dir));
  }
  // The refused write must not have created the missing parent folder on its way.
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(FilesBridge, SpecialAndOversizedFilesAreRefusedAtOnce) {
  // Each of these once blocked the main loop (a pipe nobody writes to or reads from) or read
  // until memory ran out (a device without end).
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  FILE* huge = std::fopen((dir / "huge.txt").c_str(), "w");
  ASSERT_NE(huge, nullptr);
  // 300 MiB is 314572800 bytes, above the limit of 268435456 that the error names.
  ASSERT_EQ(ftruncate(fileno(huge), 300 * 1024 * 1024), 0);  // sparse: costs no disk
  std::fclose(huge);
  // The pipe has no reader, so opening it for writing without blocking fails with ENXIO, the error
  // expected in the last case.
  const struct {
    const char* cmd;
    Json args;
    Json answer;
  } cases[] = {
      {"read_text_file",
       {{"path", dir / "pipe"}},
       err("Lecture impossible de " + dir / "pipe" + " : not a regular file")},
      {"read_text_file",
       {{"path", "/dev/zero"}},
       err("Lecture impossible de /dev/zero : not a regular file")},
      {"read_text_file",
       {{"path", dir / "huge.txt"}},
       err("Lecture impossible de " + dir / "huge.txt" +
           " : file larger than the limit of 268435456 bytes")},
      {"write_text_file",
       {{"path", dir / "pipe"}, {"content", "text"}},
       err("Écriture impossible : " + os_error(ENXIO))},
  };
  serve_page();
  TestApp t;
  ASSERT_TRUE(t.load(kPage));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(invoke(t, c.cmd, c.args), c.answer);
  }
  // The refused write left no extra file beside the two made above.
  EXPECT_EQ(testing_support::entries_of(dir.path()),
            (std::vector<std::string>{"huge.txt", "pipe"}));
}

TEST(FilesBridge, WriteStoresTheTextInPlace) {
  TempDir dir;
  // Longer than what replaces it, so a write that failed to cut the file would leave a tail of old
  // text.
  write_file(dir / "old.txt", "old content that is longer");
  serve_page();
  TestApp t;
  ASSERT_TRUE(t.load(kPage));

  // Mixes both kinds of line end with non-ASCII text, none of which may be converted on the way to
  // disk or back.
  const std::string text = "ligne 1\r\nligne 2 — ça va\n";
  EXPECT_EQ(invoke(t, "write_text_file", {{"path", dir / "new.txt"}, {"content", text}}),
            ok(nullptr));
  EXPECT_EQ(read_file(dir / "new.txt"), text);
  // Empty content empties the file; it is neither refused nor taken as a request to delete.
  EXPECT_EQ(invoke(t, "write_text_file", {{"path", dir / "old.txt"}, {"content", ""}}),
            ok(nullptr));
  EXPECT_EQ(read_file(dir / "old.txt"), "");
  EXPECT_EQ(invoke(t, "read_text_file", {{"path", dir / "new.txt"}}), ok(text));
}

// An empty string in `content` is an existing file of no bytes, which must be told apart from a
// missing one. With `given` false the program knows no path at all.
struct LaunchCase {
  const char* name;
  std::optional<std::string> content;  // the launch file's bytes; none: the file is missing
  bool given = true;                   // whether the program was started with a file
};

TEST(FilesBridge, LaunchFileIsHandedOverOnce) {
  const LaunchCase cases[] = {
      {"text file", std::string("# Titre\n\nDonnées ✓\n")},
      {"empty file", std::string()},
      {"vanished file", std::nullopt},
      {"no launch file", std::nullopt, false},
  };
  serve_page();
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "launch.md";
    // For the vanished file only the path is passed on, so the read fails when the page asks for
    // it.
    if (c.content) write_file(path, *c.content);
    TestApp::Options options;
    if (c.given) options.launch_file = path;
    TestApp t(options);
    ASSERT_TRUE(t.load(kPage));

    // The calls are awaited one after the other, so their order is fixed. The second has to answer
    // null whatever the first gave, even after a failed read.
    auto r = t.run(R"(
      const call = () => window.__PLIVET__.core.invoke('open_from_arg').then(
          (v) => ({ok: v}), (e) => ({err: e}));
      return [await call(), await call()];)");
    ASSERT_TRUE(r.ok) << r.error;
    Json first;
    // `given` is tested first because a case without a launch file has no content either and would
    // otherwise be taken for a vanished file.
    if (!c.given) {
      first = ok(nullptr);
    } else if (c.content) {
      first = ok({{"content", *c.content}, {"path", path}});
    } else {
      first = err("Lecture impossible de " + path + " : " + os_error(ENOENT));
    }
    EXPECT_EQ(r.value, Json::array({first, ok(nullptr)}));
  }
}

// The page sees the answer's members in the order its JSON text lists them: "content", then
// "path".
TEST(FilesBridge, LaunchFileAnswerListsContentBeforePath) {
  TempDir dir;
  write_file(dir / "launch.md", "a|b\n");
  serve_page();
  TestApp::Options options;
  options.launch_file = dir / "launch.md";
  TestApp t(options);
  ASSERT_TRUE(t.load(kPage));
  // The key list and the text are both made in the page, so they show the order the page itself
  // sees.
  auto r = t.run(
      "const v = await window.__PLIVET__.core.invoke('open_from_arg');"
      "return [Object.keys(v), JSON.stringify(v)];");
  ASSERT_TRUE(r.ok) << r.error;
  Json expected_text = Json{{"content", "a|b\n"}, {"path", dir / "launch.md"}};
  EXPECT_EQ(r.value, Json::array({Json::array({"content", "path"}), expected_text.dump()}));
}

// A large text with characters of every UTF-8 length and U+0000 goes to disk and back
// unchanged.
TEST(FilesBridge, LargeFileRoundTrip) {
  TempDir dir;
  const std::string path = dir / "big.txt";
  serve_page();
  TestApp t;
  ASSERT_TRUE(t.load(kPage));

  // Put in front of both scripts below. Comparing hashes spares sending more than 20 MiB of text
  // back as a script result.
  auto hash_js = R"(
      const hex = async (text) => Array.from(
          new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))),
          (b) => b.toString(16).padStart(2, '0')).join('');)";
  auto sent = t.run(std::string(hash_js) + R"(
      const lines = [];
      let size = 0;
      for (let i = 0; size < 20 * 1024 * 1024; ++i) {
        const line = `${i}\tÀé€😀\u0000 ligne ${(i * 7919) % 104729}\n`;
        lines.push(line);
        size += new TextEncoder().encode(line).length;
      }
      window.__big = lines.join('');
      const answer = await window.__PLIVET__.core.invoke(
          'write_text_file', {path: )" +
                        Json(path).dump() + R"(, content: window.__big});
      return {answer, length: window.__big.length,
              bytes: new TextEncoder().encode(window.__big).length, hash: await hex(window.__big)};)",
                    120000);
  ASSERT_TRUE(sent.ok) << sent.error;
  ASSERT_TRUE(sent.value.is_object()) << sent.value.dump();
  EXPECT_EQ(sent.value["answer"], nullptr);
  const std::string on_disk = read_file(path);
  EXPECT_GE(on_disk.size(), 20u * 1024 * 1024);
  // The page's count of UTF-8 bytes must match the file exactly, which rules out an added byte
  // order mark or converted line ends.
  EXPECT_EQ(sent.value["bytes"], on_disk.size());
  EXPECT_EQ(sent.value["hash"], sha256_hex(on_disk));
  // The length is needed: a plain "\0" would become an empty string, which is found in any text.
  EXPECT_NE(on_disk.find(std::string("\0", 1)), std::string::npos);

  // Compares with the original still held in the page, then hashes what was read, so the result is
  // checked against both the sent text and the file.
  auto back = t.run(std::string(hash_js) + R"(
      const text = await window.__PLIVET__.core.invoke('read_text_file', {path: )" +
                        Json(path).dump() + R"(});
      return {same: text === window.__big, length: text.length, hash: await hex(text)};)",
                    120000);
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_EQ(back.value["same"], true);
  EXPECT_EQ(back.value["length"], sent.value["length"]);
  EXPECT_EQ(back.value["hash"], sha256_hex(on_disk));
}

// Long texts cross in parts; a character that a part's edge would cut stays whole, both ways.
TEST(FilesBridge, CharactersAtTheEdgesOfPartsStayWhole) {
  TempDir dir;
  serve_page();
  TestApp t;
  ASSERT_TRUE(t.load(kPage));
  struct Case {
    const char* name;
    std::string text;
  };
  // U+1F600 takes four bytes in UTF-8 and two units, a surrogate pair, in UTF-16, so it can be cut
  // in either form.
  const std::string four = "\xF0\x9F\x98\x80";
  // In the first case 1048575 letters leave one unit in a part of 1048576, so the pair's second
  // half falls into the next. In the second, 4194302 letters leave two bytes in a part of 4194304,
  // so two of the four fall beyond it.
  const Case cases[] = {
      // Sent: parts of 2^20 UTF-16 units, here the last of the first part is a high surrogate.
      {"pair across a sent part", std::string((1u << 20) - 1, 'a') + four + "b"},
      // Answered: parts of 4 MiB of UTF-8, here the four bytes of U+1F600 straddle the first.
      {"bytes across an answered part", std::string((4u << 20) - 2, 'a') + four + "b"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "edge.txt";
    write_file(path, c.text);
    // Each case crosses the bridge both ways: the file is read into the page and the same text is
    // written to a second file beside it.
    auto r = t.run("const invoke = window.__PLIVET__.core.invoke, path = " + Json(path).dump() +
                       ";"
                       "const text = await invoke('read_text_file', {path});"
                       "await invoke('write_text_file', {path: path + '.back', content: text});"
                       "return text.length;",
                   60000);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(read_file(path + ".back") == c.text) << c.name;
  }
}

// Long answers and long arguments cross in parts, and none is let go for being one of many.
TEST(FilesBridge, ManyLongTextsAtOnceAllArrive) {
  TempDir dir;
  constexpr int kReads = 16;
  for (int i = 0; i < kReads; ++i)
    write_file(dir / ("long-" + std::to_string(i) + ".txt"),
               std::string(10u << 20, static_cast<char>('a' + i)));
  serve_page();
  TestApp t;
  ASSERT_TRUE(t.load(kPage));
  auto r = t.run("const invoke = window.__PLIVET__.core.invoke, dir = " + Json(dir.path()).dump() +
                     ";"
                     "const texts = await Promise.all(Array.from({length: " +
                     std::to_string(kReads) +
                     "}, (_, i) =>"
                     "  invoke('read_text_file', {path: `${dir}/long-${i}.txt`})));"
                     "const whole = texts.map((text, i) => text.length === 10 << 20 &&"
                     "  text === String.fromCharCode(97 + i).repeat(10 << 20));"
                     // One call with many long arguments, beside the text it writes.
                     "const args = {path: `${dir}/many.txt`, content: 'c'.repeat(3 << 20)};"
                     "for (let i = 0; i < 12; ++i) args[`extra${i}`] = 'e'.repeat(3 << 20);"
                     "return {whole, written: await invoke('write_text_file', args)};",
                 120000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["whole"], Json(std::vector<bool>(kReads, true)));
  EXPECT_EQ(r.value["written"], nullptr);
  EXPECT_TRUE(read_file(dir / "many.txt") == std::string(3u << 20, 'c'));
}

// The largest file the program reads can be saved back; a text one byte longer is refused
// before the program makes a copy of it.
TEST(FilesBridge, TextAtTheReadLimitIsReadAndSavedBack) {
  TempDir dir;
  const std::string path = dir / "limit.txt", back = dir / "back.txt";
  std::string text;
  text.reserve(256u << 20);
  for (std::size_t i = 0; text.size() < (256u << 20); ++i)
    text += "ligne " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\n";
  text.resize(256u << 20, 'x');
  write_file(path, text);
  serve_page();
  TestApp t;
  ASSERT_TRUE(t.load(kPage));

  ASSERT_TRUE(t.run("window.__over = 'x'.repeat((256 << 20) + 1); return 0;").ok);
  malloc_trim(0);
  const double before = testing_support::resident_memory(getpid()).now;
  testing_support::reset_peak_memory();
  auto over =
      t.run("try { return await window.__PLIVET__.core.invoke('write_text_file', {path: " +
                Json(back).dump() + ", content: window.__over}); } catch (e) { return {err: e}; }",
            120000);
  const double added_mib = testing_support::resident_memory(getpid()).peak - before;
  ASSERT_TRUE(over.ok) << over.error;
  EXPECT_EQ(over.value, err("request payload too large (more than 256 MiB)"));
  // A copy would be the whole 256 MiB; what WebKit keeps of the parts that went by is less.
  EXPECT_LT(added_mib, 128) << "the refused text was copied";
  EXPECT_FALSE(std::filesystem::exists(back));

  auto r = t.run(
      "delete window.__over; const invoke = window.__PLIVET__.core.invoke;"
      "const text = await invoke('read_text_file', {path: " +
          Json(path).dump() +
          "});"
          "await invoke('write_text_file', {path: " +
          Json(back).dump() + ", content: text});" + "return text.length;",
      240000);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(read_file(back) == text);
}

}  // namespace
