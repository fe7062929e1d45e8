#pragma once

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/callback.h"

namespace testing_support {

// A timer on the main loop that ticks every `period` and keeps the longest gap between two
// ticks (or since it started): how long the main loop went without running its sources.
class Ticker {
 public:
  explicit Ticker(std::chrono::milliseconds period = std::chrono::milliseconds(10))
      : state_(std::make_shared<State>()) {
    state_->last = std::chrono::steady_clock::now();
    source_ = platform::add_timeout(static_cast<guint>(period.count()), [state = state_] {
      auto now = std::chrono::steady_clock::now();
      state->longest = std::max(state->longest, now - state->last);
      state->last = now;
      ++state->ticks;
      return true;
    });
  }

  long ticks() const { return state_->ticks; }
  double longest_gap_ms() const {
    return std::chrono::duration<double, std::milli>(state_->longest).count();
  }
  // Starts the count and the longest gap over from now.
  void restart() {
    state_->last = std::chrono::steady_clock::now();
    state_->longest = {};
    state_->ticks = 0;
  }

 private:
  struct State {
    std::chrono::steady_clock::time_point last;
    std::chrono::steady_clock::duration longest{};
    long ticks = 0;
  };
  std::shared_ptr<State> state_;
  platform::SourceGuard source_;
};

}  // namespace testing_support
