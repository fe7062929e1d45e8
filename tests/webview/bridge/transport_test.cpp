// What the wire between page and program must not do to a call: cut its strings short, choke
// on bytes, or take in more than it can hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "support/bridge.h"
#include "support/child_tests.h"
#include "support/process_memory.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::js_string;
using bridge_tests::load_local;
using bridge_tests::ProbeService;
using platform::Json;
using testing_support::entries_of;
using testing_support::read_file;
using testing_support::reset_peak_memory;
using testing_support::resident_memory;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;
using testing_support::write_file;

constexpr const char* kReplacement = "\xEF\xBF\xBD";

Json ok(Json value) {
  return Json{{"ok", std::move(value)}};
}
Json err(const std::string& text) {
  return Json{{"err", text}};
}

class WireStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = std::make_shared<ProbeService>();
    t_.runtime().add_service(probe_->service());
    ASSERT_TRUE(load_local(t_, "wire.html", "<title>wire</title>"));
  }

  // Calls `cmd` with `args` (JavaScript expressions; `D` is the test folder) and answers
  // {"ok": answer} or {"err": rejection}.
  Json call(const std::string& cmd, const std::string& args) {
    auto r = t_.run("const D = " + js_string(dir_.path()) +
                    "; try { return {ok: await window.__PLIVET__.core.invoke(" + cmd + ", " + args +
                    ")}; } catch (e) { return {err: String(e)}; }");
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }

  TestApp t_;
  TempDir dir_;
  std::shared_ptr<ProbeService> probe_;
};

TEST_F(WireStrings, OverlongOrNulCommandNamesAndNulPathsAreRefused) {
  write_file(dir_ / "a.txt", "old");
  auto nul_path = [](const char* cmd) {
    return err(std::string("invalid args `path` for command `") + cmd +
               "`: path contains a NUL character");
  };
  struct Case {
    std::string cmd, args;
    Json expected;
  };
  const Case cases[] = {
      {"'get_server_url\\u0000x'", "{}", err("invalid command name: it contains a NUL character")},
      {"'x'.repeat(70000)", "{}", err("invalid command name: longer than 64 KiB")},
      // Counted in bytes: 40,000 characters of two bytes each.
      {"'\\u00e9'.repeat(40000)", "{}", err("invalid command name: longer than 64 KiB")},
      {"'read_text_file'", "{path: D + '/a.txt\\u0000x'}", nul_path("read_text_file")},
      {"'write_text_file'", "{path: D + '/a.txt\\u0000x', content: 'new'}",
       nul_path("write_text_file")},
      {"'dir_exists'", "{path: D + '\\u0000x'}", nul_path("dir_exists")},
      {"'list_dir'", "{path: D + '\\u0000x', ext: ''}", nul_path("list_dir")},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.cmd, c.args), c.expected) << c.cmd << c.args;
  EXPECT_EQ(read_file(dir_ / "a.txt"), "old");
  EXPECT_EQ(entries_of(dir_.path()), std::vector<std::string>{"a.txt"});
}

TEST_F(WireStrings, LoneSurrogatesBecomeReplacementCharacters) {
  const std::string r = kReplacement;
  EXPECT_EQ(call("'write_text_file'", "{path: D + '/one.txt', content: 'abc\\udc00def'}"),
            ok(nullptr));
  EXPECT_EQ(call("'write_text_file'", "{path: D + '/two.txt', content: '\\ud800tail'}"),
            ok(nullptr));
  EXPECT_EQ(read_file(dir_ / "one.txt"), "abc" + r + "def");
  EXPECT_EQ(read_file(dir_ / "two.txt"), r + "tail");

  // In a path: the file is named with U+FFFD, not after the part before the surrogate.
  EXPECT_EQ(call("'write_text_file'", "{path: D + '/x\\udc00y.txt', content: 'z'}"), ok(nullptr));
  EXPECT_EQ(entries_of(dir_.path()),
            (std::vector<std::string>{"one.txt", "two.txt", "x" + r + "y.txt"}));

  // In a command name: no command of the part before it runs.
  EXPECT_EQ(call("'get_server_url\\ud800'", "{}"),
            err("Command get_server_url" + r + " not found"));

  // In arguments that travel as JSON text, keys as well as values.
  EXPECT_EQ(call(js_string(ProbeService::kRecord), "{text: 'q\\udc00', n: 1, ['k\\ud800']: 2}"),
            ok(Json{{"text", "q" + r}, {"n", 1}, {"k" + r, 2}}));
}

TEST_F(WireStrings, SixteenMebibytesOfBytesCrossWhole) {
  auto r = t_.run(
      "const bytes = new Uint8Array(16 * 1024 * 1024);"
      "for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + 3) & 255;"
      "await window.__PLIVET__.core.invoke(" +
          js_string(ProbeService::kRecord) + ", bytes);",
      120000);
  ASSERT_TRUE(r.ok) << r.error;
  auto seen = probe_->seen();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_TRUE(seen[0].is_bytes);
  ASSERT_EQ(seen[0].bytes.size(), 16u << 20);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < seen[0].bytes.size(); ++i)
    wrong += seen[0].bytes[i] != static_cast<std::uint8_t>((i * 7 + 3) & 255);
  EXPECT_EQ(wrong, 0u);
}

// The bridge runs in this process, so its memory is what this process holds; the test runs
// alone in a fresh one (WireMemory below), where nothing other tests left for the collectors
// blurs the figures. While WebKit hands the message over it holds the text about three times;
// the reader refuses it from its length, without a copy of its own (one would break the peak
// bound of three and a half), and after the refusal the process is back within half of one
// copy of where it was, by itself (no malloc_trim: the program never calls it either).
TEST_F(WireStrings, DISABLED_OversizedCallIsRefusedAndTheBridgeGoesOn) {
  constexpr double kTextMiB = 100e6 / (1 << 20);
  const pid_t self = getpid();
  EXPECT_EQ(call("'dir_exists'", "{path: D}"), ok(true));
  const double before = resident_memory(self).now;
  ASSERT_GT(before, 0);
  reset_peak_memory();

  // 100 MB in arguments that travel as JSON text.
  EXPECT_EQ(
      call("'plugin:event|emit'", "{event: 'big', payload: {text: 'x'.repeat(100 * 1000 * 1000)}}"),
      err("request payload too large (more than 64 MiB of JSON text)"));
  const double peak = resident_memory(self).peak;
  EXPECT_LT(peak, before + 3.5 * kTextMiB) << "before " << before << " MiB";
  double now = before;
  EXPECT_TRUE(spin_until([&] {
    now = resident_memory(self).now;
    return now < before + kTextMiB / 2;
  })) << "before "
      << before << " MiB, still " << now << " MiB after the refusal";
  EXPECT_EQ(call("'dir_exists'", "{path: D}"), ok(true));
}

// What a call holds is bounded by its size: an argument of 20 MiB of NULs (which JSON text
// spells in six bytes each) costs a few copies of itself while WebKit hands it over and the
// reader takes it, not an error that quotes it whole. Run alone (WireMemory below).
TEST_F(WireStrings, DISABLED_AnArgumentCostsAFewCopiesOfItsSize) {
  constexpr double kArgumentMiB = 20;
  const pid_t self = getpid();
  const std::string nuls = "'\\u0000'.repeat(20 * 1024 * 1024)";
  struct Case {
    const char* name;
    std::string cmd, args, answer_start;
  };
  const Case cases[] = {
      {"where a number belongs", "'plugin:resources|close'", "{rid: " + nuls + "}",
       "invalid args `rid` for command `close`: invalid type: string \"\\u0000"},
      {"as a path", "'read_text_file'", "{path: " + nuls + "}",
       "invalid args `path` for command `read_text_file`: path contains a NUL character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double before = resident_memory(self).now;
    ASSERT_GT(before, 0);
    reset_peak_memory();
    // Only the answer's start and size come back: the test's own copy of it is not counted.
    auto r =
        t_.run("let a; try { a = await window.__PLIVET__.core.invoke(" + c.cmd + ", " + c.args +
               "); } catch (e) { a = String(e); }"
               "return [String(a).slice(0, 200), String(a).length];");
    const double peak = resident_memory(self).peak;
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.value[0].get<std::string>().starts_with(c.answer_start)) << r.value[0];
    EXPECT_LT(r.value[1].get<double>(), 1000) << "the answer holds the argument";
    EXPECT_LT(peak, before + 5 * kArgumentMiB) << "before " << before << " MiB";
  }
}

TEST(WireMemory, OversizedCallIsRefusedAndNotKept) {
  testing_support::ChildTests child =
      testing_support::run_child_tests("WireStrings.DISABLED_OversizedCall*", {}, {});
  EXPECT_TRUE(child.passed) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
}

TEST(WireMemory, AnArgumentCostsAFewCopiesOfItsSize) {
  testing_support::ChildTests child =
      testing_support::run_child_tests("WireStrings.DISABLED_AnArgumentCosts*", {}, {});
  EXPECT_TRUE(child.passed) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
}

}  // namespace
