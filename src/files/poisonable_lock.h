#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "platform/result.h"

namespace files {

// A mutex around a value that becomes unusable once a holder leaves by an exception: the value
// may then be half changed, so later takers are told instead of being handed it.
template <class T>
class PoisonableLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonableLock;
    explicit Guard(PoisonableLock* owner)
        : owner_(owner), exceptions_(std::uncaught_exceptions()) {}

    PoisonableLock* owner_;
    int exceptions_;
  };

  explicit PoisonableLock(T value) : value_(std::move(value)) {}
  PoisonableLock(const PoisonableLock&) = delete;
  PoisonableLock& operator=(const PoisonableLock&) = delete;

  // Waits for the lock; fails, leaving the value untouched, when an earlier holder failed.
  platform::Result<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return platform::error("poisoned lock: another task failed inside");
    }
    return Guard(this);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;
};

}  // namespace files
