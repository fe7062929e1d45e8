#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The outcome of this test binary run again for a few of its tests.
struct ChildTests {
  bool passed = false;  // ended with status 0
  std::string output;   // its standard output
};

// Runs this test binary again, for the tests `filter` matches (disabled ones included: tests
// meant to run only this way are written DISABLED_), in this environment without the
// variables whose entries start with one of `drop`, and with `add` ("NAME=value"); under the
// program `wrapper` names with its options (strace, say) when there is one.
ChildTests run_child_tests(const std::string& filter, const std::vector<std::string>& drop,
                           const std::vector<std::string>& add,
                           std::vector<std::string> wrapper = {});

}  // namespace testing_support
