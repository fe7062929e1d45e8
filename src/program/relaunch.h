#pragma once

#include <string>

#include "app/runtime.h"
#include "app/session_instance.h"

namespace program {

// Told to the page, with the event prefix before it, when a later launch has left it a
// launch file to take with open_from_arg.
inline constexpr const char* kLaunchFileEvent = "launch-file";

// What the running program does with a later launch: the first regular file among its words
// becomes the launch file and the page is told so; the window `label` comes to the front.
void take_relaunch(app::Runtime& runtime, const std::string& label, const app::Relaunch& relaunch);

}  // namespace program
