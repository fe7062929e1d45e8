#include "support/test_app.h"

#include <gtest/gtest.h>

#include <map>

#include "bridge/access/decision.h"
#include "platform/gobject_ptr.h"
#include "program/commands.h"
#include "shell/startup/app_scheme.h"
#include "shell/startup/sandbox.h"
#include "shell/window_setup.h"
#include "support/input.h"
#include "support/wait.h"

namespace testing_support {

namespace {

// One map for the process, not one for each TestApp: a page set by one test is still served to
// later ones until its name is set again.
std::map<std::string, std::string>& code_pages() {
  static std::map<std::string, std::string> pages;
  return pages;
}

platform::SchemeReply serve_test_page(const std::string& uri) {
  std::string name = shell::asset_path_of(uri);
  auto it = code_pages().find(name);
  if (it == code_pages().end()) return {404, "text/plain", {}, "no such test page: " + name};
  return {200, "text/html", {}, it->second};
}

}  // namespace

void TestApp::set_test_page(const std::string& name, const std::string& html) {
  code_pages()[name] = html;
}

TestApp::TestApp(Options options) : settings_(shell::program_settings()) {
  if (options.retry_delays_seconds) settings_.retry_delays_seconds = *options.retry_delays_seconds;
  app::RuntimeBuilder builder;
  program::assemble(builder, settings_, std::move(options.launch_file));
  app::RuntimeSetup setup = shell::runtime_setup(
      settings_,
      {bridge::program_access_rules(builder.dispatcher(), {kTestScheme}, options.trusted_origins),
       options.unsandboxed_notice});
  setup.window.visible = options.visible;
  setup.window.url.clear();
  setup.extra_schemes[kTestScheme] = serve_test_page;
  setup.website_data = options.website_data;
  // The tests' pages run in the sandbox as the program's do; a system where it cannot start
  // must say so (ZENTROVA_DISABLE_SANDBOX=1) rather than test something else.
  shell::SandboxChoice sandbox = shell::choose_sandbox();
  if (sandbox.mode == shell::SandboxMode::CannotStart)
    ADD_FAILURE() << "the web sandbox cannot start: " << sandbox.why;
  setup.sandboxed = sandbox.mode == shell::SandboxMode::On;
  auto built = builder.build(std::move(setup));
  if (!built)
    ADD_FAILURE() << built.error();
  else
    runtime_ = std::move(built).value();
}

TestApp::~TestApp() = default;

void TestApp::user_clicks() {
  // Realizing gives the view its window without showing it, so a hidden window can take the click
  // as well.
  gtk_widget_realize(GTK_WIDGET(page().view()));
  click(GTK_WIDGET(page().view()), 1, 1, 1);
}

platform::WebViewHost& TestApp::page() {
  return *runtime_->window("main");
}

// True means the load came to an end, not that it succeeded: WebKit reports WEBKIT_LOAD_FINISHED
// after a failed load too.
bool TestApp::load(const std::string& url) {
  bool finished = false;
  // Connected before the load starts, so that its end cannot be missed.
  gulong id = g_signal_connect_swapped(page().view(), "load-changed",
                                       G_CALLBACK(+[](bool* done, WebKitLoadEvent event) {
                                         if (event == WEBKIT_LOAD_FINISHED) *done = true;
                                       }),
                                       &finished);
  page().load(url);
  bool ok = spin_until([&] { return finished; });
  // The handler points at a local variable, so it has to go before the return, after a time-out as
  // well.
  g_signal_handler_disconnect(page().view(), id);
  return ok;
}

TestApp::Outcome TestApp::run(const std::string& body, int timeout_ms) {
  return run_in(page().view(), body, timeout_ms);
}

TestApp::Outcome TestApp::run_in(WebKitWebView* view, const std::string& body, int timeout_ms) {
  // Lives on the heap: a call whose promise never settles is abandoned at the time-out, and
  // the callback, should it still come, frees it.
  struct Pending {
    bool done = false;
    bool abandoned = false;
    Outcome outcome;
  };
  auto* pending = new Pending;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        platform::ErrorSlot error;
        // The finish call comes before the check for abandonment, so the result and the error are
        // taken over and released in both cases.
        auto value = platform::GObjectPtr<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                  error.out()));
        if (p->abandoned) {
          delete p;
          return;
        }
        if (error) {
          p->outcome.error = error.message();
        } else {
          p->outcome.ok = true;
          if (value && !jsc_value_is_undefined(value.get())) {
            platform::GCharPtr json(jsc_value_to_json(value.get(), 0));
            // With exceptions off, text that does not parse gives a discarded value instead of
            // throwing through WebKit's C code.
            if (json) p->outcome.value = platform::Json::parse(json.get(), nullptr, false);
          }
        }
        p->done = true;
      },
      pending);
  if (!spin_until([&] { return pending->done; }, std::chrono::milliseconds(timeout_ms))) {
    // WebKit still holds the pointer here, so ownership passes to the callback; otherwise the
    // delete below frees it. Both run on the main loop's thread, so the flags need no lock.
    pending->abandoned = true;
    return Outcome{false, nullptr, "timed out"};
  }
  Outcome outcome = std::move(pending->outcome);
  delete pending;
  return outcome;
}

}  // namespace testing_support
