/*
 * Finds a process's descendants from one reading of /proc, by climbing from each process through
 * its parents, and can kill those that are web processes. The table is a snapshot, so processes
 * started later are missed.
 */
#include "support/web_processes.h"

#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace testing_support {

namespace {

struct ProcessInfo {
  pid_t parent = 0;
  std::string name;
};

std::map<pid_t, ProcessInfo> all_processes() {
  std::map<pid_t, ProcessInfo> table;
  DIR* proc = opendir("/proc");
  if (!proc) return table;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    // A process that ended since the directory was read has no stat line left and is skipped.
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // For "42 (a) b) S 7" the last parenthesis closes the name "a) b", and two characters further
    // the rest reads "S 7".
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    table[static_cast<pid_t>(pid)] = {static_cast<pid_t>(parent),
                                      line.substr(open + 1, close - open - 1)};
  }
  closedir(proc);
  return table;
}

// The processes under `ancestor` whose name starts with `name` (any name when empty).
std::vector<pid_t> named_processes_under(pid_t ancestor, const std::string& name) {
  std::map<pid_t, ProcessInfo> table = all_processes();
  std::vector<pid_t> found;
  for (const auto& [pid, info] : table) {
    if (info.name.rfind(name, 0) != 0) continue;
    // The climb starts at the parent, so the ancestor itself is not listed, and it ends at pid 1
    // or at a parent not in the table.
    for (pid_t up = info.parent; up > 1; up = table.count(up) ? table[up].parent : 0) {
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

}  // namespace

std::vector<pid_t> processes_under(pid_t ancestor) {
  return named_processes_under(ancestor, "");
}

std::vector<pid_t> web_processes_of(pid_t ancestor) {
  // The kernel keeps 15 characters of the name: "WebKitWebProces".
  return named_processes_under(ancestor, "WebKitWebProces");
}

int kill_web_processes_of(pid_t ancestor) {
  std::vector<pid_t> found = web_processes_of(ancestor);
  for (pid_t pid : found) kill(pid, SIGKILL);
  // Counts the processes found, without waiting for them to end.
  return static_cast<int>(found.size());
}

}  // namespace testing_support
