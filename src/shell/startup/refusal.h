#pragma once

#include <string>

#include "shell/settings/program_settings.h"

namespace shell {

// A start-up that cannot go on, where there is a display: a window of its own, named as the
// program, with `headline` and `detail` until the user closes it. No web page is loaded.
// Standard error is the caller's to tell.
void show_refusal(const ProgramSettings& settings, const std::string& headline,
                  const std::string& detail);

}  // namespace shell
