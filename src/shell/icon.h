#pragma once

#include <cstdint>
#include <vector>

namespace shell {

inline constexpr int kIconSize = 32;

// The built-in window icon: a teal square with rounded corners holding a white table of
// three by three cells, as 32 x 32 RGBA bytes, rows top to bottom.
std::vector<std::uint8_t> default_window_icon();

}  // namespace shell
