#pragma once

#include <sys/types.h>

#include <vector>

namespace testing_support {

// Every process started, directly or not, by the process `ancestor`.
std::vector<pid_t> processes_under(pid_t ancestor);

// The WebKit web processes started, directly or not, by the process `ancestor`.
std::vector<pid_t> web_processes_of(pid_t ancestor);

// Kills them all (SIGKILL); answers how many there were.
int kill_web_processes_of(pid_t ancestor);

}  // namespace testing_support
