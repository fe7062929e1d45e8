// The page bridge against bare script messages in the same web view and run: round trips per
// second (get_server_url from a local page), 50 MiB of bytes against 50 MiB of text from the
// page to the program, and what the injected page scripts cost each document. Then the admitted
// calls of a page of a trusted loopback origin against those of a local page (what the default
// build admits), and the main loop's longest stall with 1,000 of them in flight.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/command.h"
#include "bridge/page_scripts.h"
#include "platform/main_thread.h"
#include "support/http_server.h"
#include "support/test_app.h"
#include "support/ticker.h"
#include "support/wait.h"

namespace {

using platform::Json;

constexpr int kRounds = 11;
constexpr int kBatches = 8;          // per kind and round, alternating
constexpr int kCallsPerBatch = 250;  // 2,000 calls of each kind per round
constexpr int kWays = 8;
constexpr int kTransferRounds = 5;
constexpr int kDocuments = 40;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Takes a call's arguments and answers how many bytes they held: the far end of a transfer.
bridge::Service sink_service() {
  return {"path",
          {{"basename", bridge::RunsOn::MainThread,
            [](const bridge::Call& call) -> platform::Result<bridge::Reply> {
              std::size_t size = 0;
              if (const platform::Bytes* bytes = call.payload.bytes()) size = bytes->size();
              if (const Json* args = call.payload.json(); args && args->contains("content"))
                size = (*args)["content"].get_ref<const std::string&>().size();
              return Json(size);
            }}}};
}

Json run(testing_support::TestApp& t, const std::string& body) {
  auto r = t.run(body, 300000);
  if (!r.ok) {
    std::fprintf(stderr, "benchmark script failed: %s\n", r.error.c_str());
    std::exit(1);
  }
  return r.value;
}

// One round: batches of `ours` and `bare` calls (JavaScript expressions giving a promise),
// `ways` at a time, alternating so that the machine's drift touches both alike. Answers
// [calls per second of ours, of bare].
std::pair<double, double> round_rates(testing_support::TestApp& t, const std::string& ours,
                                      const std::string& bare, int ways) {
  std::string each = std::to_string(kCallsPerBatch / ways);
  Json rates = run(t, "const ours = () => " + ours + "; const bare = () => " + bare + ";" +
                          "const batch = async (call) => {"
                          "  const start = performance.now();"
                          "  await Promise.all(Array.from({length: " +
                          std::to_string(ways) + "}, async () => { for (let i = 0; i < " + each +
                          "; i++) await call(); }));"
                          "  return performance.now() - start; };"
                          "for (let i = 0; i < 50; i++) { await ours(); await bare(); }"
                          "let a = 0, b = 0;"
                          "for (let k = 0; k < " +
                          std::to_string(kBatches) +
                          "; k++) {"
                          // Each kind goes first every other batch: neither gains from order.
                          "  if (k % 2 === 0) { a += await batch(ours); b += await batch(bare); }"
                          "  else { b += await batch(bare); a += await batch(ours); } }"
                          "const calls = " +
                          std::to_string(kBatches) + " * " + each + " * " + std::to_string(ways) +
                          ";"
                          "return [calls / (a / 1000), calls / (b / 1000)];");
  return {rates[0].get<double>(), rates[1].get<double>()};
}

void report_round_trips(testing_support::TestApp& t) {
  const std::string invoke = "window.__PLIVET__.core.invoke('get_server_url')";
  const std::string bare = "window.webkit.messageHandlers.benchEcho.postMessage({cmd: 'x'})";
  std::printf(
      "bridge round trips (median of %d rounds of %d calls each, alternating in batches "
      "of %d; get_server_url from a local page)\n",
      kRounds, kBatches * kCallsPerBatch, kCallsPerBatch);
  for (int ways : {1, kWays}) {
    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < kRounds; ++round) {
      auto [a, b] = round_rates(t, invoke, bare, ways);
      ours.push_back(a);
      theirs.push_back(b);
      ratios.push_back(a / b);
    }
    std::printf("  %-12s invoke %9.0f/s   bare message %9.0f/s   ratio %.2f\n",
                ways == 1 ? "sequential:" : "8-way:", median(ours), median(theirs), median(ratios));
  }
}

// 50 MiB from the page to the program: a byte buffer, and a text as write_text_file sends it.
void report_transfers(testing_support::TestApp& t) {
  t.runtime().add_service(sink_service());
  Json times =
      run(t, std::string("const size = 50 * 1024 * 1024;"
                         "const bytes = new Uint8Array(size);"
                         "for (let i = 0; i < size; i++) bytes[i] = (i * 131) & 255;"
                         // The files benchmark's text: ASCII with wider characters.
                         "const line = 'Le cafe\\u0301 de la gare, d\\u00e9j\\u00e0 "
                         "ferm\\u00e9 \\u2014 \\u65e5\\u672c\\u8a9e \\u{1F4DD} plain "
                         "ascii text 0123456789\\n';"
                         "const encoded = new TextEncoder().encode(line).length;"
                         "let text = line.repeat(Math.floor(size / encoded));"
                         "text += 'x'.repeat(size - new TextEncoder().encode(text).length);"
                         "const invoke = window.__PLIVET__.core.invoke;"
                         "const time = async (args) => { const start = performance.now();"
                         "  const got = await invoke('plugin:path|basename', args);"
                         "  if (got !== size) throw new Error('sent ' + size + ', got ' + got);"
                         "  return performance.now() - start; };"
                         "window.__sent = {bytes, text};"
                         "const b = [], x = [];"
                         "for (let r = 0; r < ") +
                 std::to_string(kTransferRounds) +
                 "; r++) { b.push(await time(bytes)); x.push(await time({content: text})); }"
                 "return [b, x];");
  std::vector<double> bytes, text;
  for (const Json& ms : times[0]) bytes.push_back(ms.get<double>());
  for (const Json& ms : times[1]) text.push_back(ms.get<double>());
  double b = median(bytes), x = median(text);
  std::printf("50 MiB page -> program (median of %d rounds, ms)\n", kTransferRounds);
  std::printf("  bytes %9.1f   text %9.1f   ratio %.2f\n", b, x, b / x);
  // How long the program's main loop goes without running its sources while each crosses once
  // more: the window stops drawing for as long.
  auto gap_of = [&t](const std::string& args) {
    testing_support::Ticker ticker;
    run(t, "await window.__PLIVET__.core.invoke('plugin:path|basename', " + args + "); return 0;");
    return ticker.longest_gap_ms();
  };
  const double bytes_gap = gap_of("window.__sent.bytes");
  const double text_gap = gap_of("{content: window.__sent.text}");
  run(t, "delete window.__sent; return 0;");
  std::printf("  longest main-loop gap between 10 ms ticks: bytes %.1f ms   text %.1f ms\n",
              bytes_gap, text_gap);
}

// The page scripts' parse and run per document, in milliseconds: each round evaluates all of
// them, in injection order, in `kDocuments` fresh frames of the loaded page (a comment of its
// own keeps the engine from reusing an earlier parse), less the same frames given one empty
// script: a frame's first script sets up its script globals, which every document with a
// script of its own pays anyway. The page's clock is coarse, so one document alone would
// read 0 or 1 ms.
double scripts_cost(testing_support::TestApp& t, const std::string& page) {
  if (!t.load("plivet-test://localhost/" + page)) {
    std::fprintf(stderr, "%s did not load\n", page.c_str());
    std::exit(1);
  }
  Json sources = Json::array();
  for (const std::string& source : bridge::page_scripts())
    sources.push_back(bridge::fill_page_script(source, "main", "main"));
  Json cost =
      run(t, "const sources = " + sources.dump() + "; const n = " + std::to_string(kDocuments) +
                 ";"
                 "const frames = (fill) => { const start = performance.now();"
                 "  for (let i = 0; i < n; i++) {"
                 "    const frame = document.createElement('iframe');"
                 "    document.body.appendChild(frame);"
                 "    if (fill) for (const source of sources)"
                 "      frame.contentWindow.eval(source + '\\n//' + Math.random());"
                 "    else frame.contentWindow.eval('//' + Math.random());"
                 "    frame.remove(); }"
                 "  return performance.now() - start; };"
                 "frames(true); frames(false);"
                 "const costs = [];"
                 "for (let r = 0; r < 7; r++) costs.push((frames(true) - frames(false)) / n);"
                 "costs.sort((a, b) => a - b); return costs[3];");
  if (!cost.is_number()) {
    std::fprintf(stderr, "no script cost from %s\n", page.c_str());
    std::exit(1);
  }
  return cost.get<double>();
}

void report_scripts(testing_support::TestApp& t) {
  // The start page's markup without its hand-over script, and a page of 1 MB.
  testing_support::TestApp::set_test_page(
      "start.html",
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zentrova Plivet</title></head>"
      "<body></body></html>");
  std::string big = "<!doctype html><meta charset=utf-8><title>big</title>";
  while (big.size() < 1000000)
    big += "<p>Une ligne de texte du tableau, cellule " + std::to_string(big.size()) + ".</p>\n";
  testing_support::TestApp::set_test_page("big.html", big);
  std::printf(
      "injected page scripts per document (parse and run, median of 7 rounds of %d "
      "frames)\n",
      kDocuments);
  std::printf("  start page %.2f ms   1 MB page %.2f ms\n", scripts_cost(t, "start.html"),
              scripts_cost(t, "big.html"));
}

// How long `calls` get_server_url calls from the page of `t` take, `ways` at a time, in ms.
double calls_ms(testing_support::TestApp& t, int calls, int ways) {
  return run(t,
             "const invoke = window.__PLIVET__.core.invoke;"
             "const start = performance.now();"
             "await Promise.all(Array.from({length: " +
                 std::to_string(ways) + "}, async () => { for (let i = 0; i < " +
                 std::to_string(calls / ways) +
                 "; i++) await invoke('get_server_url'); }));"
                 "return performance.now() - start;")
      .get<double>();
}

// The longest the main loop went without running its sources while `calls` calls of the page
// of `t` were in flight at once, in milliseconds.
double longest_stall(testing_support::TestApp& t, int calls) {
  testing_support::Ticker ticker(std::chrono::milliseconds(1));
  run(t,
      "const invoke = window.__PLIVET__.core.invoke;"
      "await Promise.all(Array.from({length: " +
          std::to_string(calls) + "}, () => invoke('get_server_url'))); return 1;");
  return ticker.longest_gap_ms();
}

void report_trusted_origin(testing_support::TestApp& local) {
  constexpr int kCalls = 1000;  // per batch
  constexpr int kInFlight = 100;
  constexpr int kStallCalls = 1000;
  testing_support::HttpServer server;
  server.page("/hosted", "<!doctype html><title>hosted</title>");
  testing_support::TestApp trusted{
      testing_support::TestApp::Options{.trusted_origins = {server.origin()}}};
  if (!trusted.load(server.origin() + "/hosted") ||
      run(trusted, "return typeof await window.__PLIVET__.core.invoke('get_server_url');") !=
          "string") {
    std::fprintf(stderr, "the trusted loopback page was refused\n");
    std::exit(1);
  }
  std::printf(
      "admitted calls, trusted loopback page against a local page as the default build admits "
      "(median of %d rounds of %d get_server_url calls each, alternating in batches of %d)\n",
      kRounds, kBatches * kCalls, kCalls);
  for (int ways : {1, kInFlight}) {
    std::vector<double> ours, local_rates, ratios;
    calls_ms(trusted, kCalls, ways);
    calls_ms(local, kCalls, ways);
    for (int round = 0; round < kRounds; ++round) {
      // Batches of each in turn, each going first every other time: the machine's drift
      // touches both alike.
      double a = 0, b = 0;
      for (int k = 0; k < kBatches; ++k) {
        if (k % 2 == 0) a += calls_ms(trusted, kCalls, ways);
        b += calls_ms(local, kCalls, ways);
        if (k % 2 == 1) a += calls_ms(trusted, kCalls, ways);
      }
      const double calls = 1000.0 * kBatches * kCalls;
      ours.push_back(calls / a);
      local_rates.push_back(calls / b);
      ratios.push_back(b / a);
    }
    std::printf("  %-14s trusted %9.0f/s   local %9.0f/s   ratio %.2f\n",
                ways == 1 ? "sequential:" : "100 in flight:", median(ours), median(local_rates),
                median(ratios));
  }
  std::vector<double> trusted_stalls, local_stalls;
  for (int round = 0; round < kRounds; ++round) {
    trusted_stalls.push_back(longest_stall(trusted, kStallCalls));
    local_stalls.push_back(longest_stall(local, kStallCalls));
  }
  std::printf(
      "  longest main-loop stall with %d calls in flight (median of %d): trusted %.1f ms"
      "   local %.1f ms\n",
      kStallCalls, kRounds, median(trusted_stalls), median(local_stalls));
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
  // Arguments name the parts to run ("round-trips", "transfers", "scripts", "trusted-origin");
  // none runs all.
  auto wanted = [&](std::string_view part) {
    return argc < 2 || std::find(argv + 1, argv + argc, part) != argv + argc;
  };
  if (wanted("round-trips")) report_round_trips(t);
  if (wanted("transfers")) report_transfers(t);
  if (wanted("scripts")) report_scripts(t);
  if (wanted("trusted-origin")) {
    if (!t.load("plivet-test://localhost/bench.html")) return 1;
    report_trusted_origin(t);
  }
  return 0;
}
