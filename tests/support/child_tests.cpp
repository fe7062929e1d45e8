/*
 * Starts the running test binary a second time with a filter and a changed environment, waits for
 * it to end and returns its standard output and whether it succeeded.
 */
#include "support/child_tests.h"

#include <glib.h>
#include <unistd.h>

#include "platform/gobject_ptr.h"

namespace testing_support {

ChildTests run_child_tests(const std::string& filter, const std::vector<std::string>& drop,
                           const std::vector<std::string>& add, std::vector<std::string> wrapper) {
  ChildTests result;
  platform::GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  if (!self) {
    result.output = "cannot find this test binary";
    return result;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool dropped = false;
    // Matches by prefix: "LANG" drops LANG=C and LANGUAGE=fr alike, while "LANG=" drops only the
    // first.
    for (const std::string& prefix : drop) dropped = dropped || entry.rfind(prefix, 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  // The pointers lead into the strings of env, so they are taken only once env has stopped
  // growing; a later push_back could move the strings.
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string filter_option = "--gtest_filter=" + filter;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv;
  for (std::string& word : wrapper) argv.push_back(word.data());
  for (char* word : {self.get(), filter_option.data(), disabled.data()}) argv.push_back(word);
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  platform::ErrorSlot error;
  // The search path lets the wrapper be given by bare name. Standard error is discarded, so output
  // holds standard output alone.
  if (!g_spawn_sync(nullptr, argv.data(), envp.data(),
                    GSpawnFlags(G_SPAWN_STDERR_TO_DEV_NULL | G_SPAWN_SEARCH_PATH), nullptr, nullptr,
                    &out, nullptr, &status, error.out())) {
    result.output = error.message();
    return result;
  }
  platform::GCharPtr output(out);
  result.output = output ? output.get() : "";
  // False for a non-zero exit status and also for a child ended by a signal.
  result.passed = g_spawn_check_wait_status(status, nullptr);
  return result;
}

}  // namespace testing_support
