#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The arguments of a benchmark that drives the program built to admit one loopback port:
// `<program> <admitted port> [runs]`, under a display. Nothing, once the usage is printed, when
// they do not fit.
struct AdmittingArgs {
  std::string binary;
  int port = 0;
  int runs = 0;
};

inline std::optional<AdmittingArgs> admitting_args(int argc, char** argv, int default_runs) {
  const int runs = argc > 3 ? std::atoi(argv[3]) : default_runs;
  if (argc < 3 || runs < 1 || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "usage: %s <program> <admitted port> [runs]  (needs a display)\n",
                 argv[0]);
    return std::nullopt;
  }
  // The tests' helpers the benchmarks use report set-up failures through GoogleTest.
  testing::InitGoogleTest(&argc, argv);
  return AdmittingArgs{argv[1], std::atoi(argv[2]), runs};
}

// One warm-up run, so that no measured one pays alone for the first loading of the libraries,
// then the measured ones: `one_run(binary, port)` answers a run's figures, or nothing when it
// failed (and said why), which ends them all.
template <typename Figures, typename OneRun>
std::optional<std::vector<Figures>> measured_runs(const AdmittingArgs& args, OneRun one_run) {
  if (!one_run(args.binary, args.port)) return std::nullopt;
  std::vector<Figures> all;
  for (int i = 0; i < args.runs; ++i) {
    std::optional<Figures> figures = one_run(args.binary, args.port);
    if (!figures) return std::nullopt;
    all.push_back(*figures);
  }
  return all;
}
