#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/input.h"
#include "support/scoped_env.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::HttpServer;
using testing_support::ScopedEnv;
using testing_support::spin_until;
using testing_support::TestApp;

// A page that fills the window and, on a click, reads the clipboard (by `readText()` or by
// pasting into an editable box of its own) and reports what it got.
std::string reading_page(const std::string& report) {
  return "<!doctype html><style>html,body{margin:0;height:100%}</style><body>"
         "<div id=box contenteditable></div><script>"
         "const paste = () => { box.textContent = ''; box.focus();"
         "  document.execCommand('paste'); return Promise.resolve(box.textContent); };"
         "addEventListener('click', () => { fetch('" +
         report +
         "-clicked'); const read = location.search === '?paste' ? paste() :"
         "  navigator.clipboard.readText(); return read.then("
         "(text) => text || 'refused', () => 'refused').then((r) => fetch('" +
         report + "?' + encodeURIComponent(r))); });</script>";
}

// A page whose frame of `frame_uri` fills the window, the frame in a shadow root of the given
// mode or, with none, in the document itself.
std::string framing_page(const std::string& frame_uri, const char* shadow_mode) {
  const std::string style =
      "<style>html,body{margin:0;height:100%}"
      "iframe{position:fixed;inset:0;width:100%;height:100%;border:0}</style>";
  const std::string frame = "<iframe src='" + frame_uri + "'></iframe>";
  if (!*shadow_mode) return "<!doctype html>" + style + frame;
  return "<!doctype html><div id=host></div><script>"
         "host.attachShadow({mode: '" +
         std::string(shadow_mode) + "'}).innerHTML = \"" + style + frame + "\";</script>";
}

// WebKit does not say which frame asks to read the clipboard; the server's page gets it on
// the user's click, a frame of another origin inside it never does, wherever it is put.
TEST(Clipboard, ReadByTheServerPageNotByAFrameOfAnotherOrigin) {
  HttpServer server;
  const std::string other = "http://localhost:" + std::to_string(server.port());
  server.page("/report", "");
  server.page("/report-clicked", "");
  server.page("/plain", reading_page(server.origin() + "/report"));
  server.page("/frame", reading_page(other + "/report"));
  struct Frame {
    const char* page;
    const char* shadow_mode;
  };
  for (const Frame& f : {Frame{"/framed", ""}, Frame{"/in-open-shadow", "open"},
                         Frame{"/in-closed-shadow", "closed"}}) {
    for (const char* how : {"", "?paste"})
      server.page(std::string(f.page) + how, framing_page(other + "/frame" + how, f.shadow_mode));
  }
  struct Case {
    const char* page;
    const char* expected;
  };
  const Case cases[] = {
      {"/plain", "from%20the%20desktop"},
      {"/framed", "refused"},
      {"/in-open-shadow", "refused"},
      {"/in-closed-shadow", "refused"},
  };
  for (const char* how : {"", "?paste"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.page) + (*how ? " by pasting" : " by readText()"));
      ScopedEnv env;
      env.set("ZENTROVA_SERVER_URL", server.origin() + "/plain");
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "from the desktop", -1);
      TestApp t{TestApp::Options{.visible = true}};
      ASSERT_TRUE(t.load(server.origin() + c.page + how));
      GtkWidget* view = GTK_WIDGET(t.page().view());
      ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(view); }));
      const size_t before = server.queries("/report").size();
      ASSERT_TRUE(spin_until([&] {
        testing_support::click(view, 200, 200, 1);
        return spin_until([&] { return server.queries("/report").size() > before; },
                          std::chrono::milliseconds(500));
      })) << "the page did not report "
          << server.hits("/report-clicked");
      EXPECT_EQ(server.queries("/report").back(), c.expected);
    }
  }
}

}  // namespace
