#pragma once

#include <string>

namespace shell {

// A start-up that cannot go on, where there is a display: a window of its own with `headline`
// and `detail` until the user closes it. No web page is loaded. Standard error is the
// caller's to tell.
void show_refusal(const std::string& headline, const std::string& detail);

}  // namespace shell
