#include "program/app_state.h"

#include <utility>

namespace program {

AppState::AppState(std::optional<std::string> launch_file)
    : launch_file_(LaunchSlot{std::move(launch_file), std::nullopt, {}}) {}

}  // namespace program
