/*
 * Catches the programs' attempts to open something on the desktop by putting a script named
 * xdg-open ahead of the real one. The script appends to a record file, which starts() parses back
 * into one string per start. As those starts are separate processes that finish in their own time,
 * starts_before_sentinel() opens a known last URL and waits for it to be recorded.
 */
#include "support/opener_stand_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/ipc.h"
#include "support/wait.h"

namespace testing_support {

OpenerStandIn::OpenerStandIn() {
  const std::string script = dir_ / "xdg-open";
  // One start with the arguments "a" and "b" appends the lines a, b and --. The path stands in
  // single quotes in the script, so it must not contain one.
  write_file(script,
             "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; "
             "done; printf -- '--\\n'; } >> '" +
                 record_ + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  env_.set("PATH", dir_.path() + ":" + (path ? path : "/usr/bin:/bin"));
}

// Only starts closed by a "--" line are answered: the lines a, b, --, c give just "a b".
std::vector<std::string> OpenerStandIn::starts() const {
  std::vector<std::string> found;
  if (!exists(record_)) return found;
  std::string text = read_file(record_);
  std::string current;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a start still being written
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "--") {
      found.push_back(current);
      current.clear();
    } else {
      current += current.empty() ? line : " " + line;
    }
  }
  return found;
}

std::vector<std::string> OpenerStandIn::starts_before_sentinel(TestApp& t) {
  // dump() turns the URL into a quoted JSON string, which is also a valid JavaScript literal.
  auto r = t.run("return await window.__PLIVET__.core.invoke('plugin:opener|open_url', {url: " +
                 platform::Json(kSentinel).dump() + "});");
  EXPECT_TRUE(r.ok) << r.error;
  auto has_sentinel = [&] {
    auto all = starts();
    return std::find(all.begin(), all.end(), kSentinel) != all.end();
  };
  EXPECT_TRUE(spin_until(has_sentinel)) << "the stand-in was not started";
  // An earlier start may still be writing when the sentinel is recorded, so stragglers get a
  // little more time.
  spin_for(std::chrono::milliseconds(200));
  std::vector<std::string> others;
  for (const std::string& start : starts())
    if (start != kSentinel) others.push_back(start);
  // Processes can record in a different order than they were started, so the order is made stable
  // for comparison.
  std::sort(others.begin(), others.end());
  // The next call starts from an empty record; starts() copes with the file being absent.
  std::filesystem::remove(record_);
  return others;
}

}  // namespace testing_support
