#include "support/process_memory.h"

#include <fstream>
#include <string>

namespace testing_support {

namespace {

// The value of a "Name:   1234 kB" line of a /proc file, in MiB.
double mib_field(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) / 1024;
  }
  return -1;
}

}  // namespace

ResidentMemory resident_memory(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/";
  return {mib_field(dir + "smaps_rollup", "Rss"), mib_field(dir + "status", "VmHWM")};
}

double proportional_memory(pid_t pid) {
  return mib_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss");
}

void reset_peak_memory() {
  // 5: reset the peak resident size to the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace testing_support
