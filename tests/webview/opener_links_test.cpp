/*
 * Loads pages into a TestApp web view and checks which addresses reach the desktop's opener when a
 * page calls open_url or a link is clicked. OpenerStandIn puts a recording script first on PATH,
 * and each test builds it before the TestApp so the changed PATH is in place from the start. A
 * test registers its pages, loads one, acts on it and then calls starts_before_sentinel, which
 * opens one more address and waits for its record. That wait is what lets a test state that
 * nothing else was started. The call also deletes the record, so every case begins with an empty
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "support/http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using platform::Json;
using testing_support::HttpServer;
using testing_support::ScopedEnv;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TempDir;
using testing_support::TestApp;

// Must differ from every address the cases use, because starts_before_sentinel drops all starts
// equal to it.
constexpr const char* kSentinel = "https://x.test/sentinel";

// Puts a stand-in for the desktop's opener first on PATH; it appends its arguments, one a
// line, and a "--" line to a record file.
class OpenerStandIn {
 public:
  OpenerStandIn() {
    const std::string script = dir_ / "xdg-open";
    // The braces group the output so that one append redirection takes a whole start. "$@" in
    // quotes keeps an argument with blanks on one line. The record path stands between single
    // quotes in the script, so it must not contain one itself.
    testing_support::write_file(script,
                                "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                "done; printf -- '--\\n'; } >> '" +
                                    record_ + "'\n");
    // Without the execute bit a PATH search would pass over the script and find the real opener.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The former PATH stays behind the folder, so other programs are still found.
    env_.set("PATH", dir_.path() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  // Every start recorded so far, each as its arguments joined by blanks.
  std::vector<std::string> starts() const {
    std::vector<std::string> found;
    // No record exists before the first start, nor after starts_before_sentinel has removed it.
    if (!testing_support::exists(record_)) return found;
    std::string text = testing_support::read_file(record_);
    std::string current;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) break;  // a start still being written
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line == "--") {
        found.push_back(current);
        current.clear();
      } else {
        current += current.empty() ? line : " " + line;
      }
    }
    return found;
  }

  // Opens a last URL from the local page `t` shows, waits until its start is recorded and
  // answers the other starts, sorted. Starts asked for earlier have landed by then.
  std::vector<std::string> starts_before_sentinel(TestApp& t) {
    // The page must be a local one, since the bridge refuses this command to a remote page.
    // Dumping the address as JSON turns it into a quoted script string.
    auto r = t.run("return await window.__PLIVET__.core.invoke('plugin:opener|open_url', {url: " +
                   Json(kSentinel).dump() + "});");
    EXPECT_TRUE(r.ok) << r.error;
    auto has_sentinel = [&] {
      auto all = starts();
      return std::find(all.begin(), all.end(), kSentinel) != all.end();
    };
    EXPECT_TRUE(spin_until(has_sentinel)) << "the stand-in was not started";
    // Starts are separate processes, so one may still write its lines after the sentinel's. This
    // pause lets such a straggler land before the record is read for good.
    spin_for(std::chrono::milliseconds(200));
    std::vector<std::string> others;
    for (const std::string& start : starts())
      if (start != kSentinel) others.push_back(start);
    // Processes may append in any order, so the answer is sorted and a case expecting several
    // starts must list them sorted too.
    std::sort(others.begin(), others.end());
    // Clears the way for the next case; a second call would not see these starts again.
    std::filesystem::remove(record_);
    return others;
  }

 private:
  TempDir dir_;
  // Built from dir_, so it has to stay declared after it. The constructor's body writes this path
  // into the script.
  std::string record_ = dir_ / "record";
  // Declared after dir_ and therefore destroyed before it, while the folder named in PATH still
  // belongs to dir_.
  ScopedEnv env_;
};

// The click cases find these links by id. clickOn dispatches synchronously, so __prevented is set
// by the time it returns. `composed` lets a click inside the shadow tree reach the window's
// listeners, and `extra` is spread last so that a case can override the button.
const char* kLinksPage = R"(<!doctype html><body>
<a id="blank" href="https://x.test/blank" target="_blank">blank</a>
<a id="untargeted" href="https://x.test/untargeted">untargeted</a>
<a id="mail" href="mailto:someone@x.test" target="_blank">mail</a>
<a id="file" href="file:///tmp/" target="_blank">file</a>
<a id="kept" href="https://x.test/kept" target="_blank">kept</a>
<a id="plain" href="other.html">plain</a>
<div id="host"></div>
<script>
  document.getElementById('kept').addEventListener('click', (e) => e.preventDefault());
  document.getElementById('host').attachShadow({mode: 'open'}).innerHTML =
      '<a href="https://x.test/shadow" target="_blank"><span id="inner">shadow</span></a>';
  // Registered after the bridge's listener on the window, so it sees what that one did.
  window.addEventListener('click', (e) => { window.__prevented = e.defaultPrevented; });
  window.clickOn = (el, extra) => el.dispatchEvent(new MouseEvent('click',
      {bubbles: true, composed: true, cancelable: true, button: 0, ...extra}));
</script>)";

constexpr const char* kLocalLinks = "plivet-test://localhost/links.html";

// `target` goes in as a page expression, `extra` as JSON. Resetting __prevented first means a
// click that never reaches the window cannot pass on an earlier result. The 50 ms give a
// navigation time to begin before the location is read.
std::string click_script(const std::string& target, const Json& extra) {
  return "window.__prevented = undefined; window.clickOn(" + target + ", " + extra.dump() +
         "); await new Promise((r) => setTimeout(r, 50));"
         "return {prevented: window.__prevented, location: location.href};";
}

// A rejected command becomes {"err": reason} instead of a failed script, so refusals can be
// compared like any other answer; r.ok is false only when the script itself fails.
Json invoke(TestApp& t, const std::string& cmd, const Json& args) {
  auto r = t.run("try { return {ok: await window.__PLIVET__.core.invoke(" + Json(cmd).dump() +
                 ", " + args.dump() + ")}; } catch (e) { return {err: e}; }");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

// `answer` is the whole object invoke gives back, and `started` is what the opener was given,
// empty for a refusal.
struct OpenUrlCase {
  const char* name;
  Json args;
  Json answer;
  std::vector<std::string> started;
};

TEST(Opener, OpenUrlFromLocalPage) {
  // A null `with` counts as no program at all, while a named one is refused even for an https
  // address that would otherwise open.
  const OpenUrlCase cases[] = {
      {"https",
       {{"url", "https://x.test/a?b=c&d=é"}},
       {{"ok", nullptr}},
       // The opener gets the address as GLib writes it: non-ASCII text percent-encoded.
       {"https://x.test/a?b=c&d=%C3%A9"}},
      {"with null",
       {{"url", "mailto:a@x.test"}, {"with", nullptr}},
       {{"ok", nullptr}},
       {"mailto:a@x.test"}},
      {"ftp", {{"url", "ftp://x.test/"}}, {{"err", "Not allowed to open url ftp://x.test/"}}, {}},
      {"with a program",
       {{"url", "https://x.test/"}, {"with", "firefox"}},
       {{"err", "Not allowed to open url https://x.test/ with firefox"}},
       {}},
  };
  OpenerStandIn opener;
  TestApp::set_test_page("links.html", kLinksPage);
  TestApp t;
  ASSERT_TRUE(t.load(kLocalLinks));
  for (const OpenUrlCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invoke(t, "plugin:opener|open_url", c.args), c.answer);
    EXPECT_EQ(opener.starts_before_sentinel(t), c.started);
  }
}

// `prevented` and `started` are independent: with Alt held the click is not prevented yet the
// address is opened, and the "kept" link is prevented yet opens nothing.
struct ClickCase {
  const char* name;
  const char* target;  // page expression of the clicked element
  Json extra;          // further MouseEvent options
  bool prevented;      // whether the click's default action ends up prevented
  std::vector<std::string> started;
};

TEST(LinkClicks, NewWindowLinksGoToTheDesktop) {
  const ClickCase cases[] = {
      {"_blank https",
       "document.getElementById('blank')",
       Json::object(),
       true,
       {"https://x.test/blank"}},
      {"Ctrl held",
       "document.getElementById('untargeted')",
       {{"ctrlKey", true}},
       true,
       {"https://x.test/untargeted"}},
      {"Shift held",
       "document.getElementById('untargeted')",
       {{"shiftKey", true}},
       true,
       {"https://x.test/untargeted"}},
      {"_blank mailto",
       "document.getElementById('mail')",
       Json::object(),
       true,
       {"mailto:someone@x.test"}},
      {"inside a shadow tree",
       "document.getElementById('host').shadowRoot.getElementById('inner')",
       Json::object(),
       true,
       {"https://x.test/shadow"}},
      // The page script leaves these to the web view, whose new-window rule sends a web
      // address of another origin to the desktop as well.
      {"Alt held",
       "document.getElementById('blank')",
       {{"altKey", true}},
       false,
       {"https://x.test/blank"}},
      {"Meta held",
       "document.getElementById('blank')",
       {{"metaKey", true}},
       false,
       {"https://x.test/blank"}},
      {"not the primary button",
       "document.getElementById('blank')",
       {{"button", 1}},
       false,
       {"https://x.test/blank"}},
      {"file link", "document.getElementById('file')", Json::object(), false, {}},
      {"prevented by the page", "document.getElementById('kept')", Json::object(), true, {}},
  };
  OpenerStandIn opener;
  TestApp::set_test_page("links.html", kLinksPage);
  TestApp t;
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading afresh for each case keeps page state from one click out of the next.
    ASSERT_TRUE(t.load(kLocalLinks));
    auto r = t.run(click_script(c.target, c.extra));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, Json({{"prevented", c.prevented}, {"location", kLocalLinks}}));
    EXPECT_EQ(opener.starts_before_sentinel(t), c.started);
    // Checked after the sentinel's wait, so a late navigation or an extra window would have had
    // time to show.
    EXPECT_EQ(t.page().document_uri(), kLocalLinks);
    EXPECT_EQ(t.app().windows().size(), 1u);
  }
}

TEST(LinkClicks, PlainLinkNavigatesTheWindow) {
  OpenerStandIn opener;
  TestApp::set_test_page("links.html", kLinksPage);
  TestApp::set_test_page("other.html", "<!doctype html><title>other</title>");
  TestApp t;
  ASSERT_TRUE(t.load(kLocalLinks));
  // Returns at once instead of using click_script, whose 50 ms wait could be cut off when the
  // navigation replaces the document.
  auto r =
      t.run("window.clickOn(document.getElementById('plain'), {}); return window.__prevented;");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, false);
  const std::string other = "plivet-test://localhost/other.html";
  EXPECT_TRUE(spin_until([&] { return t.page().document_uri() == other; }))
      << t.page().document_uri();
  auto title = t.run("return document.title;");
  EXPECT_EQ(title.value, "other");
  EXPECT_EQ(opener.starts_before_sentinel(t), std::vector<std::string>{});
}

TEST(LinkClicks, RemotePageClickHasNoVisibleEffect) {
  OpenerStandIn opener;
  HttpServer server;
  server.page("/links.html", kLinksPage);
  TestApp::set_test_page("links.html", kLinksPage);
  TestApp t;
  const std::string remote = server.origin() + "/links.html";
  ASSERT_TRUE(t.load(remote));
  auto r = t.run(click_script("document.getElementById('blank')", Json::object()));
  ASSERT_TRUE(r.ok) << r.error;
  // The bridge takes the click from the web view, and the refused open shows nothing.
  EXPECT_EQ(r.value, Json({{"prevented", true}, {"location", remote}}));
  // The sentinel cannot be opened from a remote page, so a fixed wait stands in for it here.
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.page().document_uri(), remote);
  EXPECT_EQ(t.app().windows().size(), 1u);

  // Back on a local page the sentinel works again, and the record still holds anything the remote
  // click had started.
  ASSERT_TRUE(t.load(kLocalLinks));
  EXPECT_EQ(opener.starts_before_sentinel(t), std::vector<std::string>{});
}

}  // namespace
