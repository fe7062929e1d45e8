// A later launch with a file, while the program runs: the time from its exec to the running
// page's launch-file event, beside the cold start-up of the same program (exec to its page,
// listening, having taken its launch file), and the memory the running program gains from it
// (proportional set size of the program and the processes it started).
// Run under a display with the program built to admit http://127.0.0.1:<port> (bench/run.sh):
//   ./bench/plivet_bench_relaunch <program> <port> [runs]
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "admitting_args.h"
#include "median.h"
#include "support/http_server.h"
#include "support/private_bus.h"
#include "support/process_memory.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_processes.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::HttpServer;
using testing_support::Program;
using testing_support::spin_until;

// Takes the launch file when it is ready and when a later launch has left one; the first
// request of each kind marks the moment.
constexpr const char* kEditorPage = R"html(<!doctype html><title>editor</title><script>
const api = window.__PLIVET__;
api.event.listen("plivet://launch-file", () => {
  fetch("/event");
  api.core.invoke("open_from_arg");
}).then(() => api.core.invoke("open_from_arg"))
  .then((file) => fetch("/ready?" + encodeURIComponent(file ? file.path : "")));
</script>)html";

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The program and every process it started, in MiB.
double tree_memory(pid_t program) {
  double total = testing_support::proportional_memory(program);
  for (pid_t pid : testing_support::processes_under(program))
    total += std::max(testing_support::proportional_memory(pid), 0.0);
  return total;
}

struct Run {
  double cold_ms = 0;
  double relaunch_ms = 0;
  double instance_mib = 0;  // the running program before the later launch
  double gained_mib = 0;
};

// Lets the program's memory settle between measurements.
void settle() {
  testing_support::spin_for(std::chrono::seconds(1));
}

std::optional<Run> one_run(const std::string& binary, int port) {
  testing_support::PrivateBus bus;
  HttpServer server(port);
  server.page("/editor", kEditorPage);
  server.page("/ready", "");
  server.page("/event", "");
  testing_support::TempDir home;
  testing_support::write_file(home / "a.md", "a");
  testing_support::write_file(home / "b.md", "b");
  const std::string url = server.origin() + "/editor";
  const auto reported = [&](const char* path, Program& program) {
    return spin_until([&] { return server.hits(path) > 0 || !program.running(); },
                      std::chrono::seconds(60)) &&
           server.hits(path) > 0;
  };

  Run run;
  Clock::time_point start = Clock::now();
  Program first(binary, {"a.md"}, home, url, {bus.env()});
  if (!reported("/ready", first)) {
    std::fprintf(stderr, "the page did not start:\n%s\n", first.error_output().c_str());
    return std::nullopt;
  }
  run.cold_ms = milliseconds_since(start);
  settle();
  run.instance_mib = tree_memory(first.pid());

  start = Clock::now();
  Program later(binary, {"b.md"}, home, url, {bus.env()});
  if (!reported("/event", first)) {
    std::fprintf(stderr, "no launch-file event:\n%s\n", first.error_output().c_str());
    return std::nullopt;
  }
  run.relaunch_ms = milliseconds_since(start);
  std::optional<int> status = later.wait();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::fprintf(stderr, "the later launch did not end with 0:\n%s\n",
                 later.error_output().c_str());
    return std::nullopt;
  }
  settle();
  run.gained_mib = tree_memory(first.pid()) - run.instance_mib;
  kill(first.pid(), SIGTERM);
  first.wait();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<AdmittingArgs> args = admitting_args(argc, argv, 7);
  if (!args) return 2;
  const std::optional<std::vector<Run>> runs = measured_runs<Run>(*args, one_run);
  if (!runs) return 1;
  std::vector<double> cold, relaunch, instance, gained;
  for (const Run& run : *runs) {
    cold.push_back(run.cold_ms);
    relaunch.push_back(run.relaunch_ms);
    instance.push_back(run.instance_mib);
    gained.push_back(run.gained_mib);
  }
  const auto line = [&](const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("  %-28s median %8.1f %s (", name, median(values), unit);
    for (size_t i = 0; i < values.size(); ++i) std::printf("%s%.1f", i ? " " : "", values[i]);
    std::printf(")\n");
  };
  std::printf("later launch with a file, over %d runs\n", args->runs);
  line("cold start-up to the page", cold, "ms");
  line("later launch to its event", relaunch, "ms");
  std::printf("ratio later launch / cold start-up: %.3f\n", median(relaunch) / median(cold));
  line("running program (PSS)", instance, "MiB");
  line("gained from a later launch", gained, "MiB");
  std::printf("ratio memory gained / a running program: %.3f\n", median(gained) / median(instance));
  return 0;
}
