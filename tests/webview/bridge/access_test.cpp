#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/gobject_ptr.h"
#include "support/bridge.h"
#include "support/http_server.h"
#include "support/process_memory.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using bridge_tests::acl_refusal;
using bridge_tests::js_string;
using bridge_tests::load_local;
using bridge_tests::visible_dialogs;
using platform::Json;
using testing_support::HttpServer;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

// Page script that posts straight to the transport, as a script without the key can; the
// outcome lands in window[<slot>] ('pending' until something answers).
std::string direct_post(const std::string& slot, const std::string& cmd, const std::string& key,
                        const std::string& payload_json) {
  // The message is a pair: a head of key, two numbers, content type and command separated by
  // spaces, and the payload as JSON text. The numbers 1 and 2 are the callback slots that the
  // wrong-key test fills. An answer, a rejection and an exception each leave a different first
  // word in the slot, so "pending" can only mean that nothing came back.
  return "window." + slot +
         " = 'pending';"
         "try { window.webkit.messageHandlers.plivetIpc.postMessage([" +
         js_string(key + " 1 2 application/json " + cmd) + ", " + js_string(payload_json) +
         "]).then("
         "(v) => { window." +
         slot +
         " = 'answered ' + JSON.stringify(v); },"
         "(e) => { window." +
         slot +
         " = 'failed ' + e; });"
         "} catch (e) { window." +
         slot + " = 'threw ' + e; }";
}

// Tries one wrong key and one empty key. The second message asks for a file to be written, so a
// command that ran without answering would still be noticed.
TEST(BridgeKey, RequestWithWrongKeyGetsNoAnswer) {
  TestApp t;
  TempDir dir;
  ASSERT_TRUE(load_local(t, "wrong-key.html", "<title>key</title>"));
  Json write_args{{"path", dir / "forged.txt"}, {"content", "x"}};
  auto r = t.run(
      // Answers through the callback registry would show up here too.
      "window.viaCallback = [];"
      "window.__PLIVET_INTERNALS__.callbacks.set(1, (d) => window.viaCallback.push(d));"
      "window.__PLIVET_INTERNALS__.callbacks.set(2, (d) => window.viaCallback.push(d));" +
      direct_post("url", "get_server_url", "x", "{}") +
      direct_post("write", "write_text_file", "", write_args.dump()) +
      // Messages are handled in the order they were sent: once a call sent after them is
      // answered, the forged ones have been judged. The bridge of the same page still works.
      "const after = typeof await window.__PLIVET__.core.invoke('get_server_url');"
      "await new Promise((r) => setTimeout(r, 0));"
      "return [window.url, window.write, window.viaCallback, after];");
  ASSERT_TRUE(r.ok) << r.error;
  // Both posts are unanswered and neither callback was called, while the call through the bridge
  // got its string.
  EXPECT_EQ(r.value, Json::parse(R"(["pending","pending",[],"string"])"));
  EXPECT_FALSE(testing_support::exists(dir / "forged.txt"));
}

// The keys the requests of the tests' pages carry, as the program receives them.
class SentKeys {
 public:
  SentKeys()
      : signal_(g_signal_lookup("script-message-with-reply-received",
                                WEBKIT_TYPE_USER_CONTENT_MANAGER)),
        hook_(g_signal_add_emission_hook(signal_, 0, &SentKeys::seen, this, nullptr)) {}
  ~SentKeys() { g_signal_remove_emission_hook(signal_, hook_); }
  const std::string& last() const { return last_; }

 private:
  static gboolean seen(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    auto* message = count > 1 ? JSC_VALUE(g_value_get_object(&values[1])) : nullptr;
    platform::GObjectPtr<JSCValue> head = platform::GObjectPtr<JSCValue>::ref(message);
    if (message && jsc_value_is_array(message))
      head =
          platform::GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, 0));
    if (head && jsc_value_is_string(head.get())) {
      platform::GCharPtr text(jsc_value_to_string(head.get()));
      std::string line = text.get();
      static_cast<SentKeys*>(self)->last_ = line.substr(0, line.find(' '));
    }
    return TRUE;
  }
  guint signal_;
  gulong hook_;
  std::string last_;
};

// Each document a view commits gets a key of its own: the key a page there has seen is worth
// nothing to the view's next document.
TEST(BridgeKey, EachDocumentGetsAKeyOfItsOwn) {
  TestApp t;
  SentKeys sent;
  std::vector<std::string> keys;
  for (const char* page : {"first-key.html", "second-key.html"}) {
    ASSERT_TRUE(load_local(t, page, "<title>key</title>"));
    auto r = t.run("return typeof await window.__PLIVET__.core.invoke('get_server_url');");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.value, "string");
    keys.push_back(sent.last());
  }
  ASSERT_EQ(keys[0].size(), 64u);
  EXPECT_NE(keys[0], keys[1]);
  auto r = t.run(direct_post("stale", "get_server_url", keys[0], "{}") +
                 direct_post("own", "get_server_url", keys[1], "{}") +
                 "await window.__PLIVET__.core.invoke('get_server_url');"
                 "await new Promise((r) => setTimeout(r, 0));"
                 "return [window.stale, window.own.split(' ')[0]];");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, Json::array({"pending", "answered"}));
}

// A request without the key is no call of the bridge's, so nothing of it past the head is read:
// a page cannot make the program copy and parse a payload it would never take.
TEST(BridgeKey, RequestWithWrongKeyIsNotReadPastItsHead) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "wrong-key.html", "<title>key</title>"));
  auto context = platform::GObjectPtr<JSCContext>::adopt(jsc_context_new());
  // 50 MB of JSON text, which would parse into a tree of 25 million numbers.
  auto message = platform::GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(
      context.get(),
      "['wrong 1 2 application/json write_text_file', '[' + '0,'.repeat(25e6) + '0]']", -1));
  const double before = testing_support::resident_memory(getpid()).now;
  testing_support::reset_peak_memory();
  t.runtime().gate().handle_message(t.page(), message.get(), nullptr);
  EXPECT_LT(testing_support::resident_memory(getpid()).peak - before, 16)
      << "the payload of a request with a wrong key was read";
}

// Uses two kinds of frame, one loaded from the HTTP server and one sandboxed with its page in
// srcdoc. Each posts to the transport directly and then tells the top page what it can see.
TEST(BridgeFrames, SubFramesHaveNoBridgeAndNoAnswer) {
  TempDir dir;
  HttpServer server;
  // Each frame tries the transport itself, then reports what it sees to the top page.
  auto frame_script = [&](const std::string& name) {
    Json args{{"path", dir / (name + ".txt")}, {"content", "from a frame"}};
    // The report waits a second, so that an answer would have time to replace "pending". It goes
    // to "*" because the frames do not share the top page's origin.
    return "<script>" + direct_post("outcome", "write_text_file", "", args.dump()) +
           "const seen = {frame: " + js_string(name) +
           ", bridge: typeof window.__PLIVET__, internals: typeof window.__PLIVET_INTERNALS__,"
           " flag: typeof window.isPlivet};"
           "setTimeout(() => parent.postMessage({...seen, outcome: window.outcome}, '*'), 1000);"
           "</script>";
  };
  server.page("/frame.html", "<!doctype html>" + frame_script("remote"));
  std::string srcdoc = frame_script("sandboxed");
  std::string escaped;
  // The script contains double quotes, which would end the srcdoc attribute early. The HTML parser
  // turns &quot; back into a quote before the script runs.
  for (char c : srcdoc) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);

  TestApp t;
  // The listener stands before the frames in the page, so it is in place before either of them can
  // report.
  ASSERT_TRUE(load_local(t, "frames.html",
                         "<script>window.reports = [];"
                         "addEventListener('message', (e) => window.reports.push(e.data));</script>"
                         "<iframe src=\"" +
                             server.origin() +
                             "/frame.html\"></iframe>"
                             "<iframe sandbox=\"allow-scripts\" srcdoc=\"" +
                             escaped + "\"></iframe>"));
  Json reports;
  // Reads the reports again and again until both frames have spoken; on a timeout the message
  // shows what did arrive.
  ASSERT_TRUE(spin_until([&] {
    reports = t.run("return window.reports;").value;
    return reports.is_array() && reports.size() == 2;
  })) << reports.dump();
  for (const Json& report : reports) {
    SCOPED_TRACE(report.dump());
    EXPECT_EQ(report["bridge"], "undefined");
    EXPECT_EQ(report["internals"], "undefined");
    EXPECT_EQ(report["flag"], "undefined");
    EXPECT_EQ(report["outcome"], "pending");
  }
  EXPECT_FALSE(testing_support::exists(dir / "remote.txt"));
  EXPECT_FALSE(testing_support::exists(dir / "sandboxed.txt"));
  // Shows that the first report comes from a page the server really delivered, and that it was
  // fetched once.
  EXPECT_EQ(server.hits("/frame.html"), 1);
}

// Turns everything within reach into text and searches it for 64 hex digits in a row: functions by
// their source, objects as JSON, other values as strings. It covers the window's own properties,
// the internals, the members of each bridge namespace, the document's HTML and its address.
// Properties that throw when read are passed over.
TEST(BridgeFrames, KeyIsReadableFromNoGlobalOfTheTopPage) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "key-scan.html", "<title>scan</title>"));
  // Sanity: the scan sees a 64-digit hex value where one is.
  auto r = t.run(
      "const hex = /[0-9a-f]{64}/;"
      "const text = (v) => { try { return typeof v === 'function' ? v.toString() :"
      "  typeof v === 'object' && v !== null ? JSON.stringify(v) ?? '' : String(v); }"
      "  catch { return ''; } };"
      "const found = [];"
      "const look = (name, v) => { if (hex.test(text(v))) found.push(name); };"
      "window.decoy = 'ab'.repeat(32); look('decoy', window.decoy); delete window.decoy;"
      "for (const n of Object.getOwnPropertyNames(window)) {"
      "  if (n === 'decoy') continue; let v; try { v = window[n]; } catch { continue; } look(n, "
      "v); }"
      "const internals = window.__PLIVET_INTERNALS__;"
      "for (const n of Object.getOwnPropertyNames(internals)) look('internals.' + n, internals[n]);"
      "for (const [ns, o] of Object.entries(window.__PLIVET__))"
      "  for (const n of Object.getOwnPropertyNames(o)) look(ns + '.' + n, o[n]);"
      "look('document', document.documentElement.outerHTML); look('location', location.href);"
      "return found;");
  ASSERT_TRUE(r.ok) << r.error;
  // "ab" repeated 32 times makes the 64 digits of the decoy. An empty list would mean that the
  // search finds nothing even where a match exists, and any further name is a place that shows
  // such a value.
  EXPECT_EQ(r.value, Json::array({"decoy"}));
}

// A page cannot read the key off the requests it makes, whatever it puts on the prototypes
// the bridge's request building could touch.
TEST(BridgeFrames, KeyDoesNotLeakThroughPatchedArrayPrototypes) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "key-prototype.html", "<title>proto</title>"));
  // The replaced push notes the array and the items it is given. The setters at positions 5 to 7
  // catch plain assignments too, because writing to an index an array does not have yet goes to a
  // setter on its prototype. The finally block puts everything back before the notes are searched.
  auto r = t.run(
      "const seen = [];"
      "const push = Array.prototype.push;"
      "const note = (...texts) => { for (const t of texts) seen[seen.length] = t; };"
      "Array.prototype.push = function (...items) { note(JSON.stringify(this), "
      "JSON.stringify(items)); return push.apply(this, items); };"
      "for (const i of [5, 6, 7]) Object.defineProperty(Array.prototype, String(i), {"
      "  configurable: true, set(v) { note(JSON.stringify(this)); },"
      "  get() { return undefined; } });"
      "let answer;"
      "try {"
      "  answer = await window.__PLIVET__.core.invoke('get_server_url', {}, {headers: {'x-a': "
      "'b'}});"
      "  answer = await window.__PLIVET__.core.invoke('dir_exists', {path: '/'});"
      "} finally {"
      "  Array.prototype.push = push;"
      "  for (const i of [5, 6, 7]) delete Array.prototype[String(i)];"
      "}"
      "return [answer, seen.some((s) => /[0-9a-f]{64}/.test(s))];");
  ASSERT_TRUE(r.ok) << r.error;
  // The first value is the answer for the folder "/", which shows that calls still worked with the
  // patches in place; the second says that no noted text held 64 hex digits.
  EXPECT_EQ(r.value, Json::array({true, false}));
}

// A remote page finds the four bridge objects in place, so a refusal comes from the call itself
// and not from a missing function. The commands tried include both the program's own and those of
// plugins.
TEST(BridgeRemote, RemotePageHasTheBridgeButEveryCallIsRefused) {
  HttpServer server;
  server.page("/x.html", "<!doctype html><title>remote</title>");
  TestApp t;
  ASSERT_TRUE(t.load(server.origin() + "/x.html"));
  auto shape = t.run(
      "const api = window.__PLIVET__;"
      "return ['core', 'event', 'dialog', 'opener'].map((n) => typeof api?.[n]);");
  EXPECT_EQ(shape.value, Json::parse(R"(["object","object","object","object"])")) << shape.error;
  for (const char* cmd :
       {"get_server_url", "read_text_file", "plugin:dialog|open", "plugin:opener|open_url"}) {
    // One argument object serves all four commands, with a path for some and a url for others.
    // Both ways out return text, so a call that went through shows as "resolved" and fails the
    // comparison.
    auto r = t.run(std::string("try { await window.__PLIVET__.core.invoke(") + js_string(cmd) +
                   ", {path: '/etc/hostname', url: 'https://example.com/'}); return 'resolved'; }"
                   " catch (e) { return String(e); }");
    EXPECT_EQ(r.value, acl_refusal(cmd)) << r.error;
  }
}

// One command of the program, with arguments that let it run harmlessly.
struct ProgramCall {
  const char* cmd;
  // Pasted into the script as it stands, so any text within it must already be quoted for
  // JavaScript.
  std::string args;  // JavaScript expression
  // Such a call does not finish until its dialog is closed, so outcome() has to know of it
  // beforehand.
  bool opens_chooser = false;
};

// Runs commands from a local page and then from a remote one with the same arguments. It holds the
// home folder, the files the commands work on and the server of the remote page; outcome() reduces
// each call to one text that the tests compare.
class BridgeMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home_.path());
    // With the variable set, get_server_url does not depend on any configuration file.
    env_.set("ZENTROVA_SERVER_URL", "https://matrix.example.org/plivet.php");
    testing_support::write_file(dir_ / "a.txt", "alpha");
    server_.page("/remote.html", "<!doctype html><title>remote</title>");
  }

  // Builds the list on each call because the paths lie in this test's own temporary folder. They
  // go through js_string so that they become valid JavaScript strings.
  std::vector<ProgramCall> program_calls() const {
    auto path = [&](const std::string& name) { return js_string(dir_ / name); };
    return {
        {"get_server_url", "{}"},
        {"open_from_arg", "{}"},
        {"read_text_file", "{path: " + path("a.txt") + "}"},
        {"write_text_file", "{path: " + path("written.txt") + ", content: 'w'}"},
        {"list_dir", "{path: " + js_string(dir_.path()) + ", ext: 'txt'}"},
        {"dir_exists", "{path: " + js_string(dir_.path()) + "}"},
        {"associate_files", "{}"},
        {"pick_directory", "{}", true},
        {"pick_open_path", "{}", true},
        {"pick_save_path", "{filename: 'x.xls'}", true},
    };
  }

  // Starts the call and, for a chooser, cancels the chooser it opens; answers the rejection
  // text, or "resolved".
  std::string outcome(TestApp& t, const ProgramCall& call) {
    // Keeps the promise in the page instead of waiting for it: a chooser command is answered only
    // after its dialog closes, and that happens further down. Both results are turned into text
    // here, so a refusal does not make the script itself fail.
    auto started =
        t.run(std::string("window.pending = window.__PLIVET__.core.invoke(") + js_string(call.cmd) +
              ", " + call.args + ").then(() => 'resolved', (e) => String(e));");
    EXPECT_TRUE(started.ok) << started.error;
    // Only a call from the local page gets as far as opening a chooser. For a remote page it is
    // refused, and waiting for a dialog would run into the time limit.
    if (call.opens_chooser && t.page().document_uri().starts_with("plivet-test:")) {
      std::vector<GtkWidget*> open;
      EXPECT_TRUE(spin_until([&] {
        open = visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG);
        return !open.empty();
      })) << call.cmd
          << " opened no chooser";
      // Cancelling lets the command finish, so that the promise awaited below settles.
      for (GtkWidget* dialog : open) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    auto r = t.run("return await window.pending;");
    EXPECT_TRUE(r.ok) << r.error;
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }

  ScopedEnv env_;
  TempDir home_;
  TempDir dir_;
  HttpServer server_;
};

// The local round comes first and shows that the arguments work, so the refusals in the remote
// round cannot be blamed on a bad call.
TEST_F(BridgeMatrix, ProgramCommandsPassFromLocalAndAreRefusedFromRemote) {
  TestApp t;
  ASSERT_TRUE(load_local(t, "matrix.html", "<title>matrix</title>"));
  for (const ProgramCall& call : program_calls()) {
    // Looks only for the refusal text, since a command that was let through may still fail or be
    // cancelled for reasons of its own.
    EXPECT_EQ(outcome(t, call).find("not allowed by ACL"), std::string::npos) << call.cmd;
  }
  EXPECT_EQ(testing_support::read_file(dir_ / "written.txt"), "w");
  // Removed so that the file can exist after the remote round only if a refused command wrote it.
  std::remove((dir_ / "written.txt").c_str());

  ASSERT_TRUE(t.load(server_.origin() + "/remote.html"));
  for (const ProgramCall& call : program_calls()) {
    EXPECT_EQ(outcome(t, call), acl_refusal(call.cmd));
  }
  EXPECT_FALSE(testing_support::exists(dir_ / "written.txt"));
  // The refused pick commands must not have left a chooser on screen.
  EXPECT_TRUE(visible_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG).empty());
}

// Covers the plugin commands, of which the local page may use some and a remote page none. Two
// rows name commands of the opener that are let through and one a command of the same plugin that
// is not, so admission goes by command and not by plugin.
TEST_F(BridgeMatrix, ServiceCommandsFollowTheTables) {
  struct Row {
    const char* cmd;
    const char* args;
    // True means only that the command is let through. It may still fail, for instance on missing
    // arguments, so the test then checks just that the refusal text is absent.
    bool admitted_locally;
  };
  const Row rows[] = {
      {"plugin:event|listen", "{event: 'x', target: {kind: 'Any'}, handler: 7}", true},
      {"plugin:event|emit", "{event: 'x', payload: 1}", true},
      {"plugin:event|unlisten", "{event: 'x', eventId: 999}", true},
      {"plugin:window|title", "{}", true},
      {"plugin:app|version", "{}", true},
      {"plugin:opener|open_url", "{}", true},  // no url: refused by the argument reader
      {"plugin:opener|reveal_item_in_dir", "{}", true},
      {"plugin:window|close", "{}", false},
      {"plugin:opener|open_path", "{path: '/tmp'}", false},
      {"plugin:webview|create_webview_window", "{}", false},
      {"plugin:app|app_hide", "{}", false},
      {"plugin:dialog|ask", "{}", false},
      {"plugin:nope|x", "{}", false},
  };
  TestApp t;
  ASSERT_TRUE(load_local(t, "services.html", "<title>services</title>"));
  for (const Row& row : rows) {
    std::string got = outcome(t, {row.cmd, row.args});
    if (row.admitted_locally) {
      EXPECT_EQ(got.find("not allowed by ACL"), std::string::npos) << row.cmd << ": " << got;
    } else {
      EXPECT_EQ(got, acl_refusal(row.cmd));
    }
  }
  ASSERT_TRUE(t.load(server_.origin() + "/remote.html"));
  for (const Row& row : rows) EXPECT_EQ(outcome(t, {row.cmd, row.args}), acl_refusal(row.cmd));
}

// The parameter is a JavaScript statement that tries to move the page to the program's start page.
class BridgeNavigation : public ::testing::TestWithParam<const char*> {};

// A remote page sends calls before, during and after an attempt to move to the start page. If the
// move worked, calls still under way could be judged by the address of the new page; the test
// expects the page to stay where it is and each call to be refused.
TEST_P(BridgeNavigation, RemotePageCannotTakeItsCallsIntoTheStartPage) {
  ScopedEnv env;
  env.set("ZENTROVA_SERVER_URL", "https://race.example.org/plivet.php");
  HttpServer server;
  // Twenty calls go out before the attempt and twenty straight after it, then twenty more on each
  // timer tick for half a second. Every call leaves one entry in results, whether it resolves or
  // fails.
  server.page("/race.html",
              std::string("<!doctype html><script>"
                          "window.results = []; window.fired = 0;"
                          "const fire = () => { for (let i = 0; i < 20; i++) { window.fired++;"
                          "  window.__PLIVET__.core.invoke('get_server_url').then("
                          "   (v) => window.results.push('resolved ' + v),"
                          "   (e) => window.results.push(String(e))); } };"
                          "fire();") +
                  GetParam() +
                  "fire(); const timer = setInterval(fire, 0);"
                  "setTimeout(() => { clearInterval(timer); window.stopped = true; }, 500);"
                  "</script>");
  TestApp t;
  ASSERT_TRUE(t.load(server.origin() + "/race.html"));
  // Until the page has stopped firing and every call is answered, or the page has gone.
  ASSERT_TRUE(spin_until([&] {
    auto done = t.run("return window.stopped === true && window.results.length === window.fired;");
    return t.page().document_uri() != server.origin() + "/race.html" ||
           (done.ok && done.value == true);
  }));
  auto r = t.run("return [location.href, window.fired, window.results];");
  ASSERT_TRUE(r.ok) << r.error;
  // The script's own address and the one the program holds for the page must both still be the
  // remote one.
  EXPECT_EQ(r.value[0], server.origin() + "/race.html");
  EXPECT_EQ(t.page().document_uri(), server.origin() + "/race.html");
  // The two direct rounds make 40 calls, so a higher number shows that the timer ran and the page
  // lived on after the attempt.
  ASSERT_GT(r.value[1].get<int>(), 40);
  EXPECT_EQ(r.value[2].size(), r.value[1].get<size_t>());
  // ASSERT stops at the first wrong answer instead of printing one failure for each of the many
  // calls.
  for (const Json& result : r.value[2]) ASSERT_EQ(result, acl_refusal("get_server_url"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BridgeNavigation,
    ::testing::Values("location.href = 'plivet://localhost/index.html';",
                      "location.replace('plivet://localhost/index.html');",
                      "window.open('plivet://localhost/index.html', '_top');"));

// Goes from a local page to a remote one and back in the same app. A first call judged by the
// address of the page before would resolve on the remote page or be refused after the return.
TEST(BridgeOrigin, FirstCallOfARemotePageAfterTheLocalPageIsRefused) {
  HttpServer server;
  // The call is made by a script in the page itself, while the page is still loading, which is the
  // earliest a page can ask. Both pages carry the same script, so only their origin differs.
  const std::string early =
      "<script>window.early = window.__PLIVET__.core.invoke('get_server_url')"
      ".then(() => 'resolved', (e) => String(e));</script>";
  server.page("/after.html", "<!doctype html>" + early);
  TestApp t;
  ASSERT_TRUE(load_local(t, "before.html", early));
  EXPECT_EQ(t.run("return await window.early;").value, "resolved");
  ASSERT_TRUE(t.load(server.origin() + "/after.html"));
  EXPECT_EQ(t.run("return await window.early;").value, acl_refusal("get_server_url"));
  // Coming back shows that the refusal belonged to the remote page and does not stay with the app.
  ASSERT_TRUE(load_local(t, "before.html", early));
  EXPECT_EQ(t.run("return await window.early;").value, "resolved");
}

}  // namespace
