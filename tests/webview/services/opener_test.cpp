#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "support/http_server.h"
#include "support/opener_stand_in.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using platform::Json;
using testing_support::HttpServer;
using testing_support::OpenerStandIn;
using testing_support::spin_for;
using testing_support::spin_until;
using testing_support::TestApp;

// Clicks are synthetic: composed lets them leave the shadow tree and reach the window, and the
// extra options are spread last so that a case can override the button. The "kept" link cancels
// its own click, standing for a page that handles the link itself.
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
  // Registered after the bridge's listener on the window, so it sees what that one did; the
  // test's own mouse click, which only makes the user's gesture, may reach the page later.
  window.addEventListener('click', (e) => { if (!e.isTrusted) window.__prevented = e.defaultPrevented; });
  window.clickOn = (el, extra) => el.dispatchEvent(new MouseEvent('click',
      {bubbles: true, composed: true, cancelable: true, button: 0, ...extra}));
</script>)";

constexpr const char* kLocalLinks = "plivet-test://localhost/links.html";

// The target is pasted in as a JavaScript expression, while the extra options go in as JSON. The
// old result is cleared first so that it cannot be taken for this click's, and the 50 ms pause
// gives a navigation time to show in the location.
std::string click_script(const std::string& target, const Json& extra) {
  return "window.__prevented = undefined; window.clickOn(" + target + ", " + extra.dump() +
         "); await new Promise((r) => setTimeout(r, 50));"
         "return {prevented: window.__prevented, location: location.href};";
}

// Turns both outcomes into a value, {ok: ...} or {err: ...}, so a refused command is compared like
// any other answer. The expectation on r.ok fails only if the script itself could not run. Dumping
// the command name as JSON gives it its quotes.
Json invoke(TestApp& t, const std::string& cmd, const Json& args) {
  auto r = t.run("try { return {ok: await window.__PLIVET__.core.invoke(" + Json(cmd).dump() +
                 ", " + args.dump() + ")}; } catch (e) { return {err: e}; }");
  EXPECT_TRUE(r.ok) << r.error;
  return r.value;
}

// The started list is empty for a refused address, so each row checks both the reply and that
// nothing was opened.
struct OpenUrlCase {
  const char* name;
  Json args;
  Json answer;
  std::vector<std::string> started;
};

TEST(Opener, OpenUrlFromLocalPage) {
  // An explicit null for "with" counts as no program given. Naming a program is refused even for
  // an https address that would be allowed without it, and the error then names the program too.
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
    // The comparison is with this row's addresses alone, so starts from earlier rows must not show
    // up again.
    EXPECT_EQ(opener.starts_before_sentinel(t), c.started);
  }
}

// The prevented flag and the started list are read together. Prevented with a start means the
// bridge's script took the click; not prevented with a start means the web view's rule did.
// Neither is the file link, and prevented without a start is the page's own handler.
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
    ASSERT_TRUE(t.load(kLocalLinks));
    t.user_clicks();
    auto r = t.run(click_script(c.target, c.extra));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, Json({{"prevented", c.prevented}, {"location", kLocalLinks}}));
    EXPECT_EQ(opener.starts_before_sentinel(t), c.started);
    EXPECT_EQ(t.page().document_uri(), kLocalLinks);
    EXPECT_EQ(t.runtime().windows().size(), 1u);
  }
}

// The counterpart of the table above: a link with no target and no modifier key must be left alone
// and followed in place.
TEST(LinkClicks, PlainLinkNavigatesTheWindow) {
  OpenerStandIn opener;
  TestApp::set_test_page("links.html", kLinksPage);
  TestApp::set_test_page("other.html", "<!doctype html><title>other</title>");
  TestApp t;
  ASSERT_TRUE(t.load(kLocalLinks));
  auto r =
      t.run("window.clickOn(document.getElementById('plain'), {}); return window.__prevented;");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, false);
  const std::string other = "plivet-test://localhost/other.html";
  // Navigation finishes later, so the address is polled. The title is read afterwards to show that
  // the new document really loaded.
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
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.page().document_uri(), remote);
  EXPECT_EQ(t.runtime().windows().size(), 1u);

  ASSERT_TRUE(t.load(kLocalLinks));
  EXPECT_EQ(opener.starts_before_sentinel(t), std::vector<std::string>{});
}

}  // namespace
