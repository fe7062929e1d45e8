#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "support/bridge.h"
#include "support/scoped_env.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::acl_refusal;
using bridge_tests::js_string;
using bridge_tests::load_local;
using bridge_tests::ProbeService;
using platform::Json;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TestApp;

class BridgeInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = std::make_shared<ProbeService>();
    t_.runtime().add_service(probe_->service());
  }

  TestApp t_;
  // The fixture keeps its own reference so that a test can still read the records after the
  // service has been handed to the app.
  std::shared_ptr<ProbeService> probe_;
};

TEST_F(BridgeInvoke, CallFromTheFirstScriptOfThePageIsAnswered) {
  ScopedEnv env;
  // Must be set before the load, because the page's script asks for the value while the document
  // is being parsed.
  env.set("ZENTROVA_SERVER_URL", "https://first.example.org/plivet.php");
  // The page's own first script: nothing of the page has run before it.
  ASSERT_TRUE(load_local(t_, "early.html",
                         "<script>window.early = window.__PLIVET__.core.invoke('get_server_url')"
                         ".then((v) => ['ok', v], (e) => ['err', String(e)]);</script>"));
  // Both outcomes of the promise become a tagged pair, so a rejected call shows its text in the
  // comparison below instead of failing this script.
  auto r = t_.run("return await window.early;");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json::array({"ok", "https://first.example.org/plivet.php"}));
}

TEST_F(BridgeInvoke, OverlappingCallsEachGetTheirOwnAnswer) {
  ASSERT_TRUE(load_local(t_, "overlap.html", "<title>overlap</title>"));
  // The slow call starts first and both are in flight together. The awaits fix the order of the
  // first two results, so only `finished` shows which call settled first, while the tags show that
  // neither got the other's answer.
  auto r = t_.run(std::string("const core = window.__PLIVET__.core; const finished = [];"
                              "const slow = core.invoke(") +
                  js_string(ProbeService::kSlow) +
                  ", {ms: 400, tag: 'slow'}).then((v) => { finished.push('slow'); return v; });"
                  "const fast = core.invoke(" +
                  js_string(ProbeService::kFast) +
                  ", {tag: 'fast'}).then((v) => { finished.push('fast'); return v; });"
                  "return [await slow, await fast, finished];");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json::parse(R"([{"tag":"slow"},{"tag":"fast"},["fast","slow"]])"));
}

TEST_F(BridgeInvoke, TypedArrayPayloadArrivesAsBytes) {
  ASSERT_TRUE(load_local(t_, "bytes.html", "<title>bytes</title>"));
  // The values include zero, which would end a C string, and 127 and 128, which lie on either side
  // of the sign bit of a byte.
  auto r = t_.run("await window.__PLIVET__.core.invoke(" + js_string(ProbeService::kRecord) +
                  ", new Uint8Array([0, 1, 127, 128, 255]));");
  ASSERT_TRUE(r.ok) << r.error;
  auto seen = probe_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].is_bytes);
  EXPECT_EQ(seen[0].bytes, (platform::Bytes{0, 1, 127, 128, 255}));
}

TEST_F(BridgeInvoke, MapInsideArgumentsArrivesAsObject) {
  ASSERT_TRUE(load_local(t_, "map.html", "<title>map</title>"));
  // `JSON.stringify` alone turns a Map into `{}`, so the entries arrive only if the bridge
  // converts them. The result is checked twice, as recorded by the probe and as answered to the
  // page.
  auto r = t_.run("return await window.__PLIVET__.core.invoke(" + js_string(ProbeService::kRecord) +
                  ", {m: new Map([['a', 1], ['b', [2, 'x']]]), n: 3});");
  ASSERT_TRUE(r.ok) << r.error;
  auto seen = probe_->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].is_bytes);
  Json expected = Json::parse(R"({"m":{"a":1,"b":[2,"x"]},"n":3})");
  EXPECT_EQ(seen[0].json, expected);
  EXPECT_EQ(r.value, expected);
}

TEST_F(BridgeInvoke, RawBytesAnswerReachesThePageAsArrayBuffer) {
  ASSERT_TRUE(load_local(t_, "answer.html", "<title>answer</title>"));
  // The type is tested separately because `new Uint8Array(v)` also accepts a plain array of
  // numbers and would give the same list.
  auto r =
      t_.run("const v = await window.__PLIVET__.core.invoke(" + js_string(ProbeService::kBytes) +
             ");"
             "return [v instanceof ArrayBuffer, Array.from(new Uint8Array(v))];");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json::parse("[true,[0,1,2,127,128,255]]"));
}

// The router's and the argument readers' refusals, as the page receives them.
struct Refusal {
  const char* command;
  // Pasted into the script unquoted, so a row can pass any literal, such as `{path: 5}`.
  const char* args;  // JavaScript expression
  // Compared with the whole of `String(e)`. Its beginning also decides whether the test removes
  // the tray service first.
  std::string expected;
};

class BridgeRefusals : public BridgeInvoke, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BridgeRefusals, PageReceivesTheExactText) {
  if (GetParam().expected.starts_with("plugin ")) {
    // Every namespace the tables admit has its service; the row needs one without.
    t_.runtime().remove_service("tray");
    ASSERT_FALSE(t_.runtime().has_service("tray")) << "the row needs a namespace with no service";
  }
  ASSERT_TRUE(load_local(t_, "refusals.html", "<title>refusals</title>"));
  auto r = t_.run(std::string("try { await window.__PLIVET__.core.invoke(") +
                  js_string(GetParam().command) + ", " + GetParam().args +
                  "); return 'resolved'; } catch (e) { return String(e); }");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, GetParam().expected);
}

// The `read_text_file` rows show that keys are matched by case: `{Path: ...}` gives the same text
// as `{}`, whereas `{path: 5}` is found and refused for its type.
INSTANTIATE_TEST_SUITE_P(
    Texts, BridgeRefusals,
    ::testing::Values(
        Refusal{"nope", "{}", "Command nope not found"},
        // A service name that no table holds is stopped by the access rules before routing.
        Refusal{"plugin:nope|x", "{}", acl_refusal("plugin:nope|x")},
        // Admitted by the tables, with the tray service taken away.
        Refusal{"plugin:tray|get_by_id", "{id: 'x'}", "plugin tray not found"},
        Refusal{ProbeService::kUnknown, "{}", "Command extname not found"},
        Refusal{"read_text_file", "{}",
                "invalid args `path` for command `read_text_file`: command read_text_file "
                "missing required key path"},
        Refusal{"read_text_file", "{path: 5}",
                "invalid args `path` for command `read_text_file`: invalid type: integer `5`, "
                "expected a string"},
        Refusal{"read_text_file", "{Path: '/etc/hostname'}",
                "invalid args `path` for command `read_text_file`: command read_text_file "
                "missing required key path"}));

// Channel messages pushed into the page the way a command sends them.
class BridgeChannel : public BridgeInvoke {
 protected:
  // Loads a page with one channel and answers its id.
  std::string open_channel() {
    // Fatal assertions need a function returning void, so this helper uses EXPECT and answers an
    // empty id when nothing was recorded. Callers must check for that before pushing.
    EXPECT_TRUE(load_local(t_, "channel.html", "<title>channel</title>"));
    // `got` and `channel` stay on `window` so that later scripts can reach them. Passing the
    // channel as an argument lets the test learn its id from the text that the probe receives.
    auto r = t_.run(
        "window.got = []; window.channel = new window.__PLIVET__.core.Channel((m) => "
        "window.got.push(m));"
        "return await window.__PLIVET__.core.invoke(" +
        js_string(ProbeService::kRecord) + ", {on: window.channel});");
    EXPECT_TRUE(r.ok) << r.error;
    auto seen = probe_->seen();
    EXPECT_EQ(seen.size(), 1u);
    if (seen.empty()) return "";
    std::string sent = seen[0].json.value("on", "");
    EXPECT_TRUE(sent.starts_with("__CHANNEL__:")) << sent;
    // For example, "__CHANNEL__:7" gives "7".
    return sent.substr(std::string("__CHANNEL__:").size());
  }

  // Both strings are pasted as JavaScript source: the id becomes a number and `data` an object
  // literal.
  void push(const std::string& id, const std::string& data) {
    t_.page().run_script("window.__PLIVET_INTERNALS__.runCallback(" + id + ", " + data + ")");
  }

  // [messages handed over, whether the channel's callback is still registered]
  Json state(const std::string& id) {
    auto r = t_.run("return [window.got, window.__PLIVET_INTERNALS__.callbacks.has(" + id + ")];");
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
};

TEST_F(BridgeChannel, MessagesAreHandedOverInIndexOrder) {
  std::string id = open_channel();
  ASSERT_FALSE(id.empty());
  // Index 1 arrives before index 0 and is held back, so the page has seen nothing yet. Index 0
  // then releases both, and the end notice at index 2 finds nothing outstanding and removes the
  // callback.
  push(id, "{index: 1, message: 'second'}");
  EXPECT_EQ(state(id), Json::parse(R"([[],true])"));
  push(id, "{index: 0, message: 'first'}");
  push(id, "{index: 2, end: true}");
  EXPECT_EQ(state(id), Json::parse(R"([["first","second"],false])"));
}

TEST_F(BridgeChannel, EarlyEndNoticeWaitsForTheLastMessage) {
  std::string id = open_channel();
  ASSERT_FALSE(id.empty());
  push(id, "{index: 0, message: 'first'}");
  // An end index of 2 means that messages 0 and 1 come before it. Only 0 has arrived, so the
  // callback must stay registered until 1 is handed over.
  push(id, "{index: 2, end: true}");
  EXPECT_EQ(state(id), Json::parse(R"([["first"],true])"));
  push(id, "{index: 1, message: 'second'}");
  EXPECT_EQ(state(id), Json::parse(R"([["first","second"],false])"));
}

TEST_F(BridgeInvoke, AnswerForTheOldPageAfterReloadIsDroppedWithWarning) {
  // The page's first script records the warnings of each new document.
  const std::string page =
      "<script>window.warnings = []; const warn = console.warn;"
      "console.warn = (...a) => { window.warnings.push(a.join(' ')); warn(...a); };</script>";
  ASSERT_TRUE(load_local(t_, "reload.html", page));
  // The ids belonging to this call are those present after `invoke` but not before. The promise is
  // not awaited, so the script returns while the call still has most of its 1500 ms to run.
  auto r =
      t_.run(std::string("const before = new Set(window.__PLIVET_INTERNALS__.callbacks.keys());"
                         "window.__PLIVET__.core.invoke(") +
             js_string(ProbeService::kSlow) +
             ", {ms: 1500, tag: 'old'});"
             "return [...window.__PLIVET_INTERNALS__.callbacks.keys()]"
             ".filter((k) => !before.has(k));");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.value.size(), 2u) << r.value.dump();
  std::set<std::string> ids;
  for (const Json& id : r.value) ids.insert(std::to_string(id.get<std::uint32_t>()));

  // Loading the address again replaces the document and its callbacks before the slow answer is
  // due.
  ASSERT_TRUE(t_.load("plivet-test://localhost/reload.html"));
  Json warnings;
  // The answer comes well after the load, so the page is polled, with a limit comfortably above
  // the call's 1500 ms.
  bool warned = spin_until(
      [&] {
        auto w = t_.run("return window.warnings;");
        warnings = w.value;
        return w.ok && w.value.is_array() && !w.value.empty();
      },
      std::chrono::seconds(5));
  ASSERT_TRUE(warned) << "no warning in the new page";
  ASSERT_EQ(warnings.size(), 1u) << warnings.dump();
  std::string warning = warnings[0].get<std::string>();
  bool names_a_callback = false;
  // The test does not depend on which of the call's two ids the warning names.
  for (const std::string& id : ids) names_a_callback |= warning.find(id) != std::string::npos;
  EXPECT_TRUE(names_a_callback) << warning;
}

}  // namespace
