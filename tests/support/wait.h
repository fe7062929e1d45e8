#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Runs the main loop until `done` holds or `timeout` passes; answers whether `done` held.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the main loop for about `duration`.
void spin_for(std::chrono::milliseconds duration);

}  // namespace testing_support
