// What equip_window gives a window, seen on the window itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/input.h"
#include "support/test_app.h"

namespace {

using testing_support::bar_texts;
using testing_support::TestApp;

constexpr const char* kNotice = "Web pages run without the sandbox, as asked.";

// Where pages run without the sandbox, the main window says so in a bar; another window, and
// every window where they run in it, has none.
TEST(WindowSetup, OnlyTheMainWindowSaysThatPagesRunWithoutTheSandbox) {
  const struct {
    const char* notice;
    std::vector<std::string> main_bars;
  } cases[] = {{kNotice, {kNotice}}, {"", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    TestApp t{TestApp::Options{.unsandboxed_notice = c.notice}};
    EXPECT_EQ(bar_texts(t.page().view()), c.main_bars);
    platform::WindowSpec window;
    window.label = "other";
    window.width = 300;
    window.height = 200;
    auto other = t.runtime().open_window(window);
    EXPECT_EQ(bar_texts(other->view()), std::vector<std::string>{});
    other->close();
  }
}

}  // namespace
