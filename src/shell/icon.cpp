/*
 * Builds the icon pixel by pixel from constant tables: a pixel in a cut corner is clear, one on a
 * table line is white and the rest stay teal.
 */
#include "shell/icon.h"

#include <array>

namespace shell {

namespace {

constexpr std::array<std::uint8_t, 4> kTeal = {22, 150, 120, 255};
constexpr std::array<std::uint8_t, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kClear = {0, 0, 0, 0};

// Transparent pixels at each end of the outermost rows, from the edge inwards.
constexpr std::array<int, 5> kCornerCut = {5, 3, 2, 1, 1};
// The table's lines, and the cell spans they cover between crossings.
constexpr std::array<int, 4> kLines = {5, 12, 19, 26};
// Each span stops one pixel short of the lines beside it, so crossings stay teal: row 12, column
// 12 is on a line both ways, but 12 lies in no span.
constexpr std::array<std::array<int, 2>, 3> kSpans = {{{6, 11}, {13, 18}, {20, 25}}};

bool in_span(int v) {
  for (const auto& span : kSpans)
    if (v >= span[0] && v <= span[1]) return true;
  return false;
}

bool on_line(int v) {
  for (int line : kLines)
    if (v == line) return true;
  return false;
}

}  // namespace

std::vector<std::uint8_t> default_window_icon() {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(kIconSize * kIconSize * 4);
  for (int row = 0; row < kIconSize; ++row) {
    // Mirrors the lower half onto the upper: rows 0 and 31 both give 0, hence a cut of 5, which
    // clears columns 0 to 4 and 27 to 31.
    int from_edge = row < kIconSize / 2 ? row : kIconSize - 1 - row;
    int cut = from_edge < static_cast<int>(kCornerCut.size()) ? kCornerCut[from_edge] : 0;
    for (int col = 0; col < kIconSize; ++col) {
      const auto* colour = &kTeal;
      if (col < cut || col >= kIconSize - cut)
        colour = &kClear;
      else if ((on_line(row) && in_span(col)) || (on_line(col) && in_span(row)))
        colour = &kWhite;
      rgba.insert(rgba.end(), colour->begin(), colour->end());
    }
  }
  return rgba;
}

}  // namespace shell
