#pragma once

#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace testing_support {

// Puts a stand-in for the desktop's opener first on PATH; it appends its arguments, one a
// line, and a "--" line to a record file.
class OpenerStandIn {
 public:
  static constexpr const char* kSentinel = "https://x.test/sentinel";

  OpenerStandIn();

  // Every start recorded so far, each as its arguments joined by blanks.
  std::vector<std::string> starts() const;

  // Opens a last URL from the local page `t` shows, waits until its start is recorded and
  // answers the other starts, sorted. Starts asked for earlier have landed by then.
  std::vector<std::string> starts_before_sentinel(TestApp& t);

 private:
  TempDir dir_;
  std::string record_ = dir_ / "record";
  ScopedEnv env_;
};

}  // namespace testing_support
