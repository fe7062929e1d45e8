/*
 * Draws one picture in two forms, RGBA pixels and SVG text, from a single design measured on a
 * small square. The design is first fitted to whole pixels as a grid; the pixel form then tests
 * each pixel against that grid, while the SVG form writes the same line segments as rectangles. A
 * change to the design or the grid reaches both.
 */
#include "shell/startup/icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace shell {

namespace {

using Colour = std::array<std::uint8_t, 4>;
constexpr Colour kTeal = {22, 150, 120, 255};
constexpr Colour kWhite = {255, 255, 255, 255};
constexpr Colour kClear = {0, 0, 0, 0};

// The picture in units of a kIconSize square: the corner radius, and across the square a
// margin, then the table's lines with cells between them, then the margin again
// (5 + 1 + 6 + 1 + 6 + 1 + 6 + 1 + 5 = 32).
struct Design {
  int corner_radius = 8;
  int margin = 5;
  int line = 1;
  int cell = 6;
  int cells = 3;
};
constexpr Design kDesign;

// The table's measures in whole pixels for one size: the lines keep their width and the
// cells their size as close to the design as whole pixels allow, with equal margins.
struct Grid {
  int margin, line, cell;
  int line_start(int k) const { return margin + k * (line + cell); }
};

Grid grid_for(int size) {
  double scale = static_cast<double>(size) / kIconSize;
  int line = std::max(1, static_cast<int>(std::lround(kDesign.line * scale)));
  // Stays as it is when no cell fits, as at size 4; a cell of 0 matches no pixel, so the icon is
  // then a plain teal square.
  Grid best{0, line, 0};
  double best_miss = -1;
  for (int cell = 1; cell * kDesign.cells < size; ++cell) {
    int rest = size - (kDesign.cells + 1) * line - kDesign.cells * cell;
    // An odd rest cannot be split into two equal margins.
    if (rest < 0 || rest % 2 != 0) continue;
    double miss =
        std::abs(cell - kDesign.cell * scale) + std::abs(rest / 2 - kDesign.margin * scale);
    if (best_miss < 0 || miss < best_miss) {
      best = {rest / 2, line, cell};
      best_miss = miss;
    }
  }
  return best;
}

// Whether the pixel's centre lies inside the square with rounded corners.
bool inside_rounded_square(int size, int row, int col) {
  double radius = kDesign.corner_radius * static_cast<double>(size) / kIconSize;
  // How far the pixel's centre lies past the straight part of a side, 0 between the corners. At
  // size 32 the radius is 8: pixel (0, 0) gives 7.5 both ways, and 112.5 > 64 puts it outside.
  auto beyond = [&](int v) {
    double centre = v + 0.5;
    return std::max({0.0, radius - centre, centre - (size - radius)});
  };
  double dx = beyond(col), dy = beyond(row);
  return dx * dx + dy * dy <= radius * radius;
}

bool on_line(const Grid& grid, int v) {
  for (int k = 0; k <= kDesign.cells; ++k)
    if (v >= grid.line_start(k) && v < grid.line_start(k) + grid.line) return true;
  return false;
}

bool in_cell(const Grid& grid, int v) {
  for (int k = 0; k < kDesign.cells; ++k) {
    int start = grid.line_start(k) + grid.line;
    if (v >= start && v < start + grid.cell) return true;
  }
  return false;
}

}  // namespace

std::vector<std::uint8_t> draw_icon(int size) {
  Grid grid = grid_for(size);
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(size) * size * 4);
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      const Colour* colour = &kTeal;
      if (!inside_rounded_square(size, row, col))
        colour = &kClear;
      else if ((on_line(grid, row) && in_cell(grid, col)) ||
               (on_line(grid, col) && in_cell(grid, row)))
        colour = &kWhite;
      rgba.insert(rgba.end(), colour->begin(), colour->end());
    }
  }
  return rgba;
}

std::vector<std::uint8_t> default_window_icon() {
  return draw_icon(kIconSize);
}

std::string icon_svg() {
  Grid grid = grid_for(kIconSize);
  auto n = [](int v) { return std::to_string(v); };
  char teal[8];
  std::snprintf(teal, sizeof teal, "#%02x%02x%02x", kTeal[0], kTeal[1], kTeal[2]);
  std::string side = n(kIconSize);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      side + "\" height=\"" + side + "\" viewBox=\"0 0 " + side + " " + side +
      "\">\n  <rect width=\"" + side + "\" height=\"" + side + "\" rx=\"" +
      n(kDesign.corner_radius) + "\" fill=\"" + teal +
      "\"/>\n  <g fill=\"#ffffff\" shape-rendering=\"crispEdges\">\n";
  auto rect = [&](int x, int y, int width, int height) {
    svg += "    <rect x=\"" + n(x) + "\" y=\"" + n(y) + "\" width=\"" + n(width) + "\" height=\"" +
           n(height) + "\"/>\n";
  };
  // Each pass draws one horizontal and one vertical segment, 24 in all, leaving the crossings open
  // as the pixels do. The first pair is 6 by 1 at (6, 5) and 1 by 6 at (5, 6).
  for (int k = 0; k <= kDesign.cells; ++k) {
    for (int j = 0; j < kDesign.cells; ++j) {
      int along = grid.line_start(j) + grid.line;
      int across = grid.line_start(k);
      rect(along, across, grid.cell, grid.line);
      rect(across, along, grid.line, grid.cell);
    }
  }
  svg += "  </g>\n</svg>\n";
  return svg;
}

}  // namespace shell
