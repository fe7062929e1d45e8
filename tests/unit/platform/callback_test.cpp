/*
 * These tests check that a SourceGuard ties a GLib source to its own lifetime. Callables run only
 * while a test iterates the default main context, so each test decides when they get their chance
 * and then checks run counts, pending() or the source's id. The fixture turns GLib warnings and
 * criticals into failures, which is how a removal of a source that has already ended would be
 * noticed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"

namespace {

// Runs the default main context until `done` or a generous bound of iterations.
template <class F>
bool iterate_until(F done) {
  // FALSE means the call does not wait when nothing is ready. The loop therefore spins until a
  // timer comes due, and the bound makes a callable that never runs fail the test instead of
  // hanging it.
  for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// Stops at the first pass that dispatches nothing. An idle source that keeps answering true is
// always ready, so this would never return while one is attached.
void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Fails the test on any GLib critical, such as removing a source that is gone.
class NoCriticals : public testing::Test {
 protected:
  void SetUp() override {
    // Only messages logged under the "GLib" domain arrive here. The id is kept because removal
    // needs it together with the same domain.
    handler_ = g_log_set_handler(
        "GLib", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
          ADD_FAILURE() << "GLib said: " << message;
        },
        nullptr);
  }
  void TearDown() override { g_log_remove_handler("GLib", handler_); }
  guint handler_ = 0;
};

using SourceGuardTest = NoCriticals;

TEST_F(SourceGuardTest, DroppedBeforeItRanTheCallableNeverRunsAndIsFreed) {
  // The shared token reveals whether the callable is still alive: 2 while the source holds its
  // copy, and back to 1 once the callable is destroyed.
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    platform::SourceGuard guard = platform::add_idle([token, &ran] { ran = true; });
    EXPECT_TRUE(guard.pending());
    EXPECT_EQ(token.use_count(), 2);
  }
  // Gives the source a chance to run, so that ran staying false means it was removed and not
  // merely never reached.
  drain();
  EXPECT_FALSE(ran);
  EXPECT_EQ(token.use_count(), 1);
}

TEST_F(SourceGuardTest, OneShotRunsOnceAndTheGuardOutlivesItQuietly) {
  int runs = 0;
  platform::SourceGuard guard = platform::add_idle([&runs] { ++runs; });
  ASSERT_TRUE(iterate_until([&] { return runs > 0; }));
  // Further passes after the first run would expose a one-shot callable that was left attached.
  drain();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(guard.pending());
  guard.reset();  // removing a source that has ended says nothing
}

TEST_F(SourceGuardTest, RepeatsWhileTheCallableAnswersTrue) {
  int runs = 0;
  // The callable answers true at 1 and 2 and false at 3, which ends the source and with it
  // pending().
  platform::SourceGuard guard = platform::add_timeout(1, [&runs] { return ++runs < 3; });
  ASSERT_TRUE(iterate_until([&] { return !guard.pending(); }));
  EXPECT_EQ(runs, 3);
}

TEST_F(SourceGuardTest, ResetFromInsideItsOwnRunAndReplacingIt) {
  int first = 0, second = 0;
  platform::SourceGuard guard;
  // The guard is declared beforehand so that the callable can assign to it while running. That
  // assignment removes the very source being dispatched, so the true returned afterwards must not
  // bring it back.
  guard = platform::add_idle([&] {
    ++first;
    guard = platform::add_idle([&] { ++second; });
    return true;
  });
  ASSERT_TRUE(iterate_until([&] { return second > 0; }));
  drain();
  EXPECT_EQ(first, 1) << "replacing the guard removed the source that was running";
  EXPECT_EQ(second, 1);
}

TEST_F(SourceGuardTest, TakesASourceByIdAndRunWhenIdleNeedsNoGuard) {
  int runs = 0;
  // At 60 seconds the timer cannot fire during the test, so only the guard can have removed it by
  // the time its id is looked up.
  guint id = g_timeout_add(
      60000, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  {
    platform::SourceGuard guard(id);
    EXPECT_TRUE(guard.pending());
  }
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, id), nullptr);

  platform::run_when_idle([&runs] { ++runs; });
  // The callable refers to a local variable and no guard can cancel it, so the test has to see it
  // run before returning.
  ASSERT_TRUE(iterate_until([&] { return runs > 0; }));
}

}  // namespace
