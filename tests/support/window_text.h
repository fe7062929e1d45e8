#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Keys and focus through the X server, as a keyboard would give them (xdotool's words).
bool xdotool(const std::vector<std::string>& words);

// The text the clipboard holds now.
std::string clipboard_text();

// Everything the page of `window` shows as text, as select-all and copy in the window give it.
std::string copy_page(unsigned long window);

// What `window`'s page shows once `expected` is among it (the last copy when it never is).
std::string shown_once(unsigned long window, const std::string& expected, int seconds = 40);

}  // namespace testing_support
