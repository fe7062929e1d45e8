// Start-up to the launch file shown, from an editor's offline copy (its server stopped, its
// service worker answering from its cache) against the same start from the server (the worker
// passing the load on). Each run makes the copy with a first start, then times a start with the
// server and one without it; the page tells a second loopback server, which stays up, when it
// has the launch file, and the request's arrival marks the end.
// Run under a display with the program built to admit http://127.0.0.1:<port> (bench/run.sh):
//   ./bench/plivet_bench_offline <program> <port> [runs]
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admitting_args.h"
#include "median.h"
#include "support/http_server.h"
#include "support/private_bus.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::HttpServer;
using testing_support::Program;
using testing_support::spin_until;

// Network first, the copy when the server is out of reach (the relay answers 502 for it), as
// the demo editor's worker does.
constexpr const char* kWorker = R"js(
self.addEventListener("install", (e) => e.waitUntil(
    caches.open("copy").then((c) => c.add("/editor")).then(() => self.skipWaiting())));
self.addEventListener("activate", (e) => e.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (e) => {
  if (new URL(e.request.url).origin !== location.origin) return;
  e.respondWith(fetch(e.request)
      .then((r) => (r.status >= 500 ? Promise.reject(r.status) : r))
      .catch(() => caches.match(e.request).then((kept) => kept || Response.error())));
});
)js";

// Tells `clock` when it has the launch file, and when its worker is ready.
std::string editor_page(const std::string& clock) {
  return R"html(<!doctype html><title>editor</title><script>
const clock = ")html" +
         clock + R"html(";
const tell = (what) => fetch(clock + what, { mode: "no-cors" });
window.__PLIVET__.core.invoke("open_from_arg").then((file) => tell(file ? "/shown" : "/none"));
navigator.serviceWorker.register("/copy.js");
navigator.serviceWorker.ready.then(() => tell("/kept"));
</script>)html";
}

struct Starts {
  double from_server_ms = 0;
  double from_copy_ms = 0;
};

std::optional<Starts> one_run(const std::string& binary, int port) {
  testing_support::PrivateBus bus;
  HttpServer clock;
  for (const char* path : {"/shown", "/none", "/kept"}) clock.page(path, "");
  auto server = std::make_unique<HttpServer>(port);
  server->page("/editor", editor_page(clock.origin()));
  server->resource("/copy.js", {"text/javascript", {}, kWorker});
  testing_support::TempDir home;
  testing_support::write_file(home / "a.md", "a");
  const std::string url = server->origin() + "/editor";

  // One start, until `clock` has `count` requests for `path`; answers its milliseconds.
  const auto start = [&](const char* path, int count) -> std::optional<double> {
    Clock::time_point began = Clock::now();
    Program program(binary, {"a.md"}, home, url, {bus.env()});
    const bool told = spin_until(
        [&] { return clock.hits(path) >= count || clock.hits("/none") > 0 || !program.running(); },
        std::chrono::seconds(60));
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    if (!told || clock.hits(path) < count) {
      std::fprintf(stderr, "the page did not tell %s:\n%s\n", path, program.error_output().c_str());
      return std::nullopt;
    }
    // The worker's registration reaches the disk after a moment.
    testing_support::spin_for(std::chrono::milliseconds(500));
    kill(program.pid(), SIGTERM);
    program.wait();
    return elapsed;
  };
  if (!start("/kept", 1)) return std::nullopt;
  Starts starts;
  auto from_server = start("/shown", 2);
  if (!from_server) return std::nullopt;
  starts.from_server_ms = *from_server;
  server.reset();
  auto from_copy = start("/shown", 3);
  if (!from_copy) return std::nullopt;
  starts.from_copy_ms = *from_copy;
  return starts;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<AdmittingArgs> args = admitting_args(argc, argv, 7);
  if (!args) return 2;
  const std::optional<std::vector<Starts>> runs = measured_runs<Starts>(*args, one_run);
  if (!runs) return 1;
  std::vector<double> server, copy;
  for (const Starts& starts : *runs) {
    server.push_back(starts.from_server_ms);
    copy.push_back(starts.from_copy_ms);
  }
  const auto line = [&](const char* name, const std::vector<double>& values) {
    std::printf("  %-34s median %8.1f ms (", name, median(values));
    for (size_t i = 0; i < values.size(); ++i) std::printf("%s%.0f", i ? " " : "", values[i]);
    std::printf(")\n");
  };
  std::printf("start-up to the launch file shown, over %d runs\n", args->runs);
  line("from the server (worker passing on)", server);
  line("from the offline copy (server down)", copy);
  std::printf("ratio offline copy / server: %.3f\n", median(copy) / median(server));
  return 0;
}
