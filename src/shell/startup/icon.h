#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

inline constexpr int kIconSize = 32;

// The program's icon: a teal square with rounded corners holding a white table of three by
// three cells, drawn at `size` x `size` pixels as RGBA bytes, rows top to bottom. Every pixel
// is one of the three colours; the table's lines are whole pixels of equal width at any size.
std::vector<std::uint8_t> draw_icon(int size);

// The built-in window icon: draw_icon(kIconSize).
std::vector<std::uint8_t> default_window_icon();

// The same picture as scalable vector graphics, on a canvas of kIconSize units.
std::string icon_svg();

}  // namespace shell
