// Round trips per second through the page bridge (get_server_url from a local page), beside
// a bare script-message round trip in the same web view and run.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_thread.h"
#include "support/test_app.h"
#include "support/wait.h"

namespace {

constexpr int kCalls = 2000;
constexpr int kRounds = 7;
constexpr int kWays = 8;

// Calls per second of `call` (a JavaScript expression giving a promise), `ways` at a time.
double rate(testing_support::TestApp& t, const std::string& call, int ways) {
  std::string body = "const call = () => " + call + ";" +
                     "const each = " + std::to_string(kCalls / ways) + ";" +
                     "for (let i = 0; i < 50; i++) await call();"
                     "const start = performance.now();"
                     "await Promise.all(Array.from({length: " +
                     std::to_string(ways) +
                     "}, async () => { for (let i = 0; i < each; i++) await call(); }));"
                     "return (each * " +
                     std::to_string(ways) + ") / ((performance.now() - start) / 1000);";
  auto r = t.run(body, 120000);
  if (!r.ok) {
    std::fprintf(stderr, "benchmark call failed: %s\n", r.error.c_str());
    return 0;
  }
  return r.value.get<double>();
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "the benchmark needs a display (run it under Xvfb)\n");
    return 1;
  }
  platform::mark_main_thread();
  testing_support::TestApp t;

  // A bare handler on the same user content manager that answers at once.
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(t.page().view());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchEcho",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::benchEcho",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     return TRUE;
                   }),
                   nullptr);

  testing_support::TestApp::set_test_page("bench.html", "<!doctype html><title>bench</title>");
  if (!t.load("plivet-test://localhost/bench.html")) {
    std::fprintf(stderr, "the bench page did not load\n");
    return 1;
  }
  const std::string invoke = "window.__PLIVET__.core.invoke('get_server_url')";
  const std::string bare = "window.webkit.messageHandlers.benchEcho.postMessage({cmd: 'x'})";

  // The two kinds alternate over several rounds and the medians are compared, so drift in
  // the machine's load touches both alike.
  auto median_rates = [&](int ways) {
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(rate(t, invoke, ways));
      theirs.push_back(rate(t, bare, ways));
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    return std::pair{median(ours), median(theirs)};
  };
  auto [invoke_seq, bare_seq] = median_rates(1);
  auto [invoke_par, bare_par] = median_rates(kWays);
  if (invoke_seq <= 0 || bare_seq <= 0 || invoke_par <= 0 || bare_par <= 0) return 1;

  std::printf(
      "bridge round trips (median of %d rounds of %d calls, get_server_url from a local page)\n",
      kRounds, kCalls);
  std::printf("  sequential:   invoke %9.0f/s   bare message %9.0f/s   ratio %.2f\n", invoke_seq,
              bare_seq, invoke_seq / bare_seq);
  std::printf("  %d-way:        invoke %9.0f/s   bare message %9.0f/s   ratio %.2f\n", kWays,
              invoke_par, bare_par, invoke_par / bare_par);
  return 0;
}
