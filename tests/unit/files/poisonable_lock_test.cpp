/*
 * Checks that an exception thrown under the lock poisons it while a holder that comes and goes
 * during another's unwinding does not; the steps share one lock, so the poisoning one stands last.
 */
#include "files/poisonable_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PoisonableLock, OnlyAnExceptionLeavingTheHolderPoisons) {
  files::PoisonableLock<int> lock(1);
  {
    auto held = lock.lock();
    ASSERT_TRUE(held.ok());
    *held.value() = 2;
  }
  // A holder that takes and releases the lock while an older exception unwinds did not fail.
  struct TakesLockWhileUnwinding {
    files::PoisonableLock<int>& lock;
    ~TakesLockWhileUnwinding() {
      auto held = lock.lock();
      if (held.ok()) *held.value() = 3;
    }
  };
  try {
    TakesLockWhileUnwinding taker{lock};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  {
    // The 3 shows that the destructor did get the lock; it would have passed over a failure in
    // silence.
    auto held = lock.lock();
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(*held.value(), 3);
  }
  try {
    auto held = lock.lock();
    ASSERT_TRUE(held.ok());
    *held.value() = 4;
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  auto after = lock.lock();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
}

}  // namespace
