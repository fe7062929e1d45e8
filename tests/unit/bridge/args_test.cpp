#include <gtest/gtest.h>

#include <string>

#include "bridge/args.h"

namespace {

using bridge::Json;

// An error quotes a string the page sent by its start alone, cut between characters, and says
// how long it was.
TEST(ArgumentDescription, QuotesALongStringByItsStart) {
  const std::string e_acute = "\xc3\xa9";
  std::string accented;
  for (int i = 0; i < 40; ++i) accented += e_acute;
  struct Case {
    const char* name;
    std::string text;
    std::string described;
  };
  const Case cases[] = {
      {"short", "left", "string \"left\""},
      {"64 bytes", std::string(64, 'x'), "string \"" + std::string(64, 'x') + "\""},
      {"65 bytes", std::string(65, 'x'),
       "string \"" + std::string(64, 'x') + "\u2026\" (65 bytes)"},
      {"NULs", std::string(1 << 20, '\0'),
       "string \"" +
           [] {
             std::string spelled;
             for (int i = 0; i < 64; ++i) spelled += "\\u0000";
             return spelled;
           }() +
           "\u2026\" (1048576 bytes)"},
      {"two-byte characters", accented,
       "string \"" + accented.substr(0, 64) + "\u2026\" (80 bytes)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bridge::describe_value(Json(c.text)), c.described) << c.name;
}

}  // namespace
