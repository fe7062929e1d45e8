/*
 * Registers a one-line page under a name, loads it from the local test host and runs a script
 * there that awaits a bridge command.
 */
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "support/wait.h"

using testing_support::TestApp;

TEST(Bridge, SmokeLocalPage) {
  TestApp t;
  TestApp::set_test_page("smoke.html", "<!doctype html><title>t</title>");
  ASSERT_TRUE(t.load("plivet-test://localhost/smoke.html"));
  auto r = t.run("return [typeof window.__PLIVET__, typeof window.__PLIVET_INTERNALS__, await window.__PLIVET__.core.invoke('get_server_url')];");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value.dump(), "") << r.error;
}
