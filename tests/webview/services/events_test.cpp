/*
 * Runs scripts in a local page that listen and emit through the page's event API, then checks in
 * C++ what the page recorded. Listeners push into `window.got`, which outlives a single script, so
 * one `run` can set up listeners and a later one can read or stop them. The name checks instead
 * catch the rejection inside the script and hand its text back as an ordinary result. Because
 * deliveries arrive after the emitting script has answered, the recorded events are read only
 * after a pause.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/bridge.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::load_local;
using platform::Json;
using testing_support::spin_for;
using testing_support::TestApp;

// Compared for equality with `String(e)`, so the rejection has to convert to this bare text: an
// `Error` object would add `Error: ` in front.
constexpr const char* kBadName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// `label` becomes the end of the test's name, so it must be unique and hold only letters, digits
// or underscores. `call` is pasted straight after `await`.
struct BadName {
  const char* label;
  const char* call;  // JavaScript expression whose promise must reject
};

class BridgeEventNames : public ::testing::TestWithParam<BadName> {};

// The script catches the rejection itself, so `r.ok` fails only when the script breaks. A name
// that is wrongly accepted gives 'resolved', which then differs from the expected text.
TEST_P(BridgeEventNames, NameWithSpaceIsRefused) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "event-names.html", "<title>names</title>"));
  auto r = t.run(std::string("const ev = window.__PLIVET__.event, core = window.__PLIVET__.core;"
                             "try { await ") +
                 GetParam().call + "; return 'resolved'; } catch (e) { return String(e); }");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, kBadName);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BridgeEventNames,
    ::testing::Values(
        BadName{"listen", "ev.listen('two words', () => {})"},
        BadName{"emit", "ev.emit('two words', 1)"},
        BadName{"emitTo", "ev.emitTo('main', 'two words', 1)"},
        // Straight to the service, past the page's own check.
        BadName{"native_listen",
                "core.invoke('plugin:event|listen', {event: 'two words', target: {kind: 'Any'}, "
                "handler: 1})"},
        BadName{"native_emit", "core.invoke('plugin:event|emit', {event: 'a b', payload: 1})"}),
    [](const auto& info) { return std::string(info.param.label); });

class BridgeEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(load_local(t_, "events.html", "<script>window.got = {};</script>"));
  }
  // Waits a fixed time instead of polling for a wanted count, since the tests also have to notice
  // events that should not have come.
  Json got() {
    spin_for(std::chrono::milliseconds(300));  // deliveries are scripts run after the answer
    auto r = t_.run("return window.got;");
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
  TestApp t_;
};

TEST_F(BridgeEvents, ListenEmitUnlisten) {
  // `window.stop` keeps the unlisten function for the second script, which cannot see this one's
  // local names. The event `other` has no listener here, so the single entry checked below also
  // shows that names are told apart.
  auto r = t_.run(
      "const ev = window.__PLIVET__.event; window.got.a = [];"
      "window.stop = await ev.listen('job:done', (e) => window.got.a.push(e));"
      "await ev.emit('job:done', {n: 1, text: 'é'});"
      "await ev.emit('other', 'not for a');");
  ASSERT_TRUE(r.ok) << r.error;
  Json first = got();
  ASSERT_EQ(first["a"].size(), 1u) << first.dump();
  Json delivered = first["a"][0];
  EXPECT_EQ(delivered["event"], "job:done");
  EXPECT_EQ(delivered["payload"], Json::parse(R"({"n":1,"text":"é"})"));
  ASSERT_TRUE(delivered["id"].is_number_unsigned()) << delivered.dump();

  // The wait inside the script lets payload 2 arrive while the listener still exists. Payload 3 is
  // sent after `stop` and must be missing, which leaves two entries in all.
  r = t_.run(
      "const ev = window.__PLIVET__.event;"
      "await ev.emit('job:done', 2);"
      "await new Promise((r) => setTimeout(r, 300));"
      "await window.stop();"
      "await ev.emit('job:done', 3);");
  ASSERT_TRUE(r.ok) << r.error;
  Json after = got();
  ASSERT_EQ(after["a"].size(), 2u) << after.dump();
  EXPECT_EQ(after["a"][1]["payload"], 2);
  // Both deliveries went to the same listener, and the id stays the same from one to the next.
  EXPECT_EQ(after["a"][1]["id"], delivered["id"]);
}

TEST_F(BridgeEvents, EmitToReachesListenersOfThatLabel) {
  // Three listeners share one event name and differ only in target. Each list must end with
  // exactly one payload, and the one for 'nobody' must appear in none of them.
  auto r = t_.run(
      "const ev = window.__PLIVET__.event;"
      "for (const name of ['any', 'main', 'other']) window.got[name] = [];"
      "await ev.listen('ping', (e) => window.got.any.push(e.payload));"
      "await ev.listen('ping', (e) => window.got.main.push(e.payload), {target: 'main'});"
      "await ev.listen('ping', (e) => window.got.other.push(e.payload), {target: 'other'});"
      "await ev.emitTo('main', 'ping', 'to main');"
      "await ev.emitTo('other', 'ping', 'to other');"
      "await ev.emitTo('nobody', 'ping', 'to nobody');");
  ASSERT_TRUE(r.ok) << r.error;
  // A listener without a target hears what is sent to its own web view's label.
  EXPECT_EQ(got(), Json::parse(R"({"any":["to main"],"main":["to main"],"other":["to other"]})"));
}

TEST_F(BridgeEvents, PayloadNestedTooDeepIsRefusedNotLost) {
  // `nest(2)` gives `[[0]]` and `depth` counts the arrays back to 2. Measuring in the page keeps
  // `window.got` down to a plain number, so reading the result does not itself carry a deep value.
  auto r = t_.run(
      "const ev = window.__PLIVET__.event; window.got.deep = [];"
      "const nest = (n) => { let p = 0; for (let i = 0; i < n; i++) p = [p]; return p; };"
      "const depth = (p) => { let n = 0; while (Array.isArray(p)) { p = p[0]; n++; } return n; };"
      "await ev.listen('deep', (e) => window.got.deep.push(depth(e.payload)));"
      "await ev.emit('deep', nest(256));"
      "const refusal = async (n) => {"
      "  try { await ev.emit('deep', nest(n)); return 'delivered'; } catch (e) { return String(e); "
      "}"
      "};"
      "return [await refusal(300), await refusal(5000)];");
  ASSERT_TRUE(r.ok) << r.error;
  // Deeper still, the request itself is refused before it is read; either way nothing is lost
  // in silence.
  ASSERT_EQ(r.value.size(), 2u) << r.value.dump();
  EXPECT_EQ(r.value[0], "invalid args `payload` for command `emit`: nested deeper than 256 levels");
  // Only the fact of refusal is checked for 5000 levels, not its wording. The single 256 in the
  // list then shows that neither refused payload reached the listener.
  EXPECT_NE(r.value[1], "delivered");
  EXPECT_EQ(got()["deep"], Json::array({256}));
}

}  // namespace
