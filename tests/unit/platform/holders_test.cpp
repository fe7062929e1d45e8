#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "platform/fd.h"
#include "platform/gobject_ptr.h"

namespace {

// A reference-counted stand-in: it counts its references and whether a floating one was sunk.
struct Counted {
  // A new object starts with one reference, its creator's. Reaching 0 frees nothing, so the tests
  // can still read the count after the last holder is gone.
  int refs = 1;
  bool floating = false;
};

struct CountedRefs {
  static void ref(void* p) { ++static_cast<Counted*>(p)->refs; }
  static void unref(void* p) { --static_cast<Counted*>(p)->refs; }
  // Follows GObject's ref-sink rule: a floating reference is claimed by clearing the flag with the
  // count unchanged, while an object that is not floating gains a reference.
  static void sink(void* p) {
    auto* counted = static_cast<Counted*>(p);
    if (counted->floating)
      counted->floating = false;
    else
      ++counted->refs;
  }
};

using Holder = platform::RefPtr<Counted, CountedRefs>;

TEST(RefPtr, EachWayInTakesExactlyTheReferenceItStates) {
  Counted adopted;
  { Holder held = Holder::adopt(&adopted); }
  EXPECT_EQ(adopted.refs, 0) << "adopt takes the caller's reference over";

  Counted borrowed;
  { Holder held = Holder::ref(&borrowed); }
  EXPECT_EQ(borrowed.refs, 1) << "ref adds its own and gives only that back";

  // The count stays at 1 through the sink and drops to 0 with the holder. The object below that is
  // not floating goes 1, 2, 1 instead, because its creator keeps a share.
  Counted floating{1, true};
  {
    Holder held = Holder::sink(&floating);
    EXPECT_FALSE(floating.floating);
  }
  EXPECT_EQ(floating.refs, 0) << "sink makes the floating reference its own";

  Counted owned{1, false};
  { Holder held = Holder::sink(&owned); }
  EXPECT_EQ(owned.refs, 1) << "sinking an object that is not floating adds a reference";

  // The counting functions dereference their argument, so the holder itself has to leave them out
  // for null.
  EXPECT_FALSE(Holder::ref(nullptr));
  EXPECT_FALSE(Holder::sink(nullptr));
}

TEST(RefPtr, CopiesShareMovesHandOverAndResetLetsGo) {
  Counted object;
  Holder first = Holder::adopt(&object);
  {
    Holder copy = first;
    EXPECT_EQ(object.refs, 2);
    // A move hands the reference over, so the count stays at 2 and the source must be left empty,
    // or its destructor would give back a reference it no longer owns.
    Holder moved = std::move(copy);
    EXPECT_EQ(object.refs, 2);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.get(), &object);
  }
  EXPECT_EQ(object.refs, 1);

  Counted other;
  Holder second = Holder::adopt(&other);
  second = first;
  EXPECT_EQ(other.refs, 0) << "assignment lets go of what was held";
  EXPECT_EQ(object.refs, 2);
  // Letting go of the old object before taking the new one would lose the reference here, as both
  // are the same holder.
  second = std::move(second);
  EXPECT_EQ(object.refs, 2) << "self-assignment keeps the reference";
  second.reset();
  // The second reset meets an empty holder and must change nothing; another release would take the
  // count to 0 while first still holds the object.
  second.reset();
  EXPECT_EQ(object.refs, 1);
}

bool is_open(int fd) {
  // Reading the descriptor flags changes nothing and fails when the number is not open.
  return fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceUnlessGivenAway) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    platform::UniqueFd read_end(fds[0]);
    platform::UniqueFd moved = std::move(read_end);
    EXPECT_FALSE(read_end);
    EXPECT_TRUE(is_open(fds[0]));
  }
  // The kernel may reuse a closed number, so this answer holds only because nothing is opened
  // between the close and the check.
  EXPECT_FALSE(is_open(fds[0]));

  int kept = -1;
  {
    platform::UniqueFd write_end(fds[1]);
    // After release the holder is empty, so leaving the block must not close the descriptor; the
    // caller owns it again.
    kept = write_end.release();
  }
  EXPECT_TRUE(is_open(kept));
  platform::UniqueFd again(kept);
  again.reset();
  EXPECT_FALSE(is_open(kept));
}

}  // namespace
