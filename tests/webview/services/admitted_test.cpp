// Every built-in service command the access tables admit answers from a local page, and a
// remote page is refused each of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/access/tables.h"
#include "program/commands.h"
#include "support/bridge.h"
#include "support/http_server.h"
#include "support/test_app.h"

namespace {

using bridge_tests::acl_refusal;
using bridge_tests::js_string;
using bridge_tests::load_local;
using testing_support::TestApp;

std::vector<std::string> admitted_service_commands() {
  auto tables = bridge::build_access_tables(program::assembled_commands(), {});
  EXPECT_TRUE(tables) << tables.error();
  std::vector<std::string> names;
  if (!tables) return names;
  for (const auto& [name, grants] : tables.value().resolved.allowed) {
    // Dialogs, opening and events have tests of their own.
    if (name.starts_with("plugin:dialog|") || name.starts_with("plugin:opener|") ||
        name.starts_with("plugin:event|"))
      continue;
    names.push_back(name);
  }
  return names;
}

// Folds a fulfilled and a rejected call into one string, so a command that rejects for want of
// arguments still counts as having answered. Only a script that could not run fails here.
std::string outcome(TestApp& t, const std::string& cmd) {
  auto r = t.run("try { await window.__PLIVET__.core.invoke(" + js_string(cmd) +
                 ", {}); return 'resolved'; } catch (e) { return String(e); }");
  EXPECT_TRUE(r.ok) << cmd << ": " << r.error;
  return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
}

TEST(ServicesAdmitted, EveryAdmittedCommandAnswersLocallyAndIsRefusedRemotely) {
  std::vector<std::string> commands = admitted_service_commands();
  // Pins the number of admitted commands, and keeps both loops below from passing on an empty
  // list.
  ASSERT_EQ(commands.size(), 88u);
  TestApp t;
  ASSERT_TRUE(load_local(t, "admitted.html", "<title>admitted</title>"));
  for (const std::string& cmd : commands) {
    std::string got = outcome(t, cmd);
    EXPECT_EQ(got.find("not found"), std::string::npos) << cmd << ": " << got;
    EXPECT_EQ(got.find("not allowed by ACL"), std::string::npos) << cmd << ": " << got;
  }

  testing_support::HttpServer server;
  server.page("/remote.html", "<!doctype html><title>remote</title>");
  ASSERT_TRUE(t.load(server.origin() + "/remote.html"));
  // The whole text must match here, so "resolved" or any other error fails.
  for (const std::string& cmd : commands) EXPECT_EQ(outcome(t, cmd), acl_refusal(cmd));
}

}  // namespace
