/*
 * Starts the launch slot with the given file waiting and nothing taken yet.
 */
#include "program/app_state.h"

#include <utility>

namespace zentrova_plivet_lib {

AppState::AppState(std::optional<std::string> launch_file)
    : launch_file_(LaunchSlot{std::move(launch_file), std::nullopt, {}}) {}

}  // namespace zentrova_plivet_lib
