// A window's behaviours hear its view's signals in the order they were attached: every one of
// them an event, and a decision only until one takes it.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "support/test_app.h"
#include "support/wait.h"

namespace {

using testing_support::kTestScheme;
using testing_support::spin_until;
using testing_support::TestApp;

std::string page_url(const std::string& name) {
  return std::string(kTestScheme) + "://localhost/" + name;
}

const char* target_of(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

TEST(ViewBehaviours, AskedInTheOrderAttachedADecisionUntilOneTakesIt) {
  TestApp t;
  TestApp::set_test_page("first.html", "<title>first</title>");
  TestApp::set_test_page("kept-off.html", "<title>kept off</title>");
  std::vector<std::string> heard;
  auto behaviour = [&](const std::string& name, bool takes_kept_off) {
    return platform::ViewBehaviour{
        .decide_policy =
            [&heard, name, takes_kept_off](WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type) {
              if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
              const std::string target = target_of(decision);
              const bool kept_off = target.ends_with("kept-off.html");
              heard.push_back(name + (kept_off ? " decides kept-off" : " decides first"));
              if (!kept_off || !takes_kept_off) return false;
              webkit_policy_decision_ignore(decision);
              return true;
            },
        .load_changed =
            [&heard, name](WebKitLoadEvent event) {
              if (event == WEBKIT_LOAD_COMMITTED) heard.push_back(name + " commits");
            },
    };
  };
  t.page().attach(behaviour("A", true));
  t.page().attach(behaviour("B", false));

  ASSERT_TRUE(t.load(page_url("first.html")));
  // Kept off by A: B is never asked, and nothing commits.
  t.page().load(page_url("kept-off.html"));
  ASSERT_TRUE(spin_until([&] { return heard.size() >= 5; }));
  testing_support::spin_for(std::chrono::milliseconds(200));
  EXPECT_EQ(heard, (std::vector<std::string>{"A decides first", "B decides first", "A commits",
                                             "B commits", "A decides kept-off"}));
  EXPECT_EQ(t.page().document_uri(), page_url("first.html"));
}

}  // namespace
