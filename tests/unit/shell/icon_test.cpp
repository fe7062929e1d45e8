#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "shell/startup/icon.h"

namespace {

using Pixel = std::array<std::uint8_t, 4>;
constexpr Pixel kTeal = {22, 150, 120, 255};
constexpr Pixel kWhite = {255, 255, 255, 255};
constexpr Pixel kClear = {0, 0, 0, 0};
constexpr int kSide = 32;

class Icon {
 public:
  Icon() : rgba_(shell::default_window_icon()) {}
  const std::vector<std::uint8_t>& bytes() const { return rgba_; }
  Pixel at(int row, int col) const {
    size_t i = static_cast<size_t>(row * kSide + col) * 4;
    return {rgba_[i], rgba_[i + 1], rgba_[i + 2], rgba_[i + 3]};
  }

 private:
  std::vector<std::uint8_t> rgba_;
};

// Inside its rounded corners the square is teal but for the table's lines: white where one
// line runs between the outer ones, teal where two cross.
TEST(WindowIcon, TealSquareWithAWhiteTable) {
  Icon icon;
  ASSERT_EQ(icon.bytes().size(), static_cast<size_t>(kSide * kSide * 4));
  auto on_line = [](int v) { return v == 5 || v == 12 || v == 19 || v == 26; };
  auto in_table = [](int v) { return v >= 5 && v <= 26; };
  for (int row = 0; row < kSide; ++row) {
    for (int col = 0; col < kSide; ++col) {
      Pixel p = icon.at(row, col);
      if (p == kClear) continue;  // the corners, checked below
      bool white = in_table(row) && in_table(col) && on_line(row) != on_line(col);
      EXPECT_EQ(p, white ? kWhite : kTeal) << "row " << row << " col " << col;
    }
  }
}

TEST(WindowIcon, RoundedCorners) {
  Icon icon;
  const int cuts[] = {5, 3, 2, 1, 1};
  for (int from_edge = 0; from_edge < kSide / 2; ++from_edge) {
    int cut = from_edge < 5 ? cuts[from_edge] : 0;
    for (int row : {from_edge, kSide - 1 - from_edge}) {
      for (int col = 0; col < kSide; ++col) {
        SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
        bool in_corner = col < cut || col >= kSide - cut;
        EXPECT_EQ(icon.at(row, col) == kClear, in_corner);
      }
    }
  }
}

// The table's lines: white on rows and columns 5, 12, 19, 26 between the crossings.
TEST(WindowIcon, WhiteTableLines) {
  Icon icon;
  const int lines[] = {5, 12, 19, 26};
  const int spans[][2] = {{6, 11}, {13, 18}, {20, 25}};
  for (int line : lines) {
    for (const auto& span : spans) {
      for (int v = span[0]; v <= span[1]; ++v) {
        SCOPED_TRACE(testing::Message() << "line " << line << " at " << v);
        EXPECT_EQ(icon.at(line, v), kWhite);
        EXPECT_EQ(icon.at(v, line), kWhite);
      }
    }
    for (int crossing : lines) EXPECT_EQ(icon.at(line, crossing), kTeal);
    // Outside the table the lines do not run on.
    for (int v : {4, 27}) {
      EXPECT_EQ(icon.at(line, v), kTeal);
      EXPECT_EQ(icon.at(v, line), kTeal);
    }
  }
  // Inside a cell it is teal.
  EXPECT_EQ(icon.at(8, 8), kTeal);
  EXPECT_EQ(icon.at(22, 15), kTeal);
}

// At every size the install ships, the drawing keeps to the three colours, is symmetric, and
// its table has lines of one width with cells of one size between equal margins; at whole
// multiples of the window icon's size it is the window icon with each pixel enlarged, but for
// the corners, whose curve is drawn finer.
TEST(IconDrawing, CrispAtEverySize) {
  auto window_icon = shell::default_window_icon();
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    SCOPED_TRACE(testing::Message() << size << " px");
    auto rgba = shell::draw_icon(size);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(size * size * 4));
    auto at = [&](int row, int col) {
      size_t i = static_cast<size_t>(row * size + col) * 4;
      return Pixel{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    };
    for (int row = 0; row < size; ++row) {
      for (int col = 0; col < size; ++col) {
        Pixel p = at(row, col);
        ASSERT_TRUE(p == kTeal || p == kWhite || p == kClear) << row << "," << col;
        ASSERT_EQ(p, at(col, row)) << row << "," << col;
        ASSERT_EQ(p, at(row, size - 1 - col)) << row << "," << col;
        ASSERT_EQ(p, at(size - 1 - row, col)) << row << "," << col;
      }
    }
    // Across the middle cell: margin, then four lines with three cells between them.
    std::vector<std::pair<Pixel, int>> runs;
    for (int col = 0; col < size; ++col) {
      Pixel p = at(size / 2, col);
      if (runs.empty() || runs.back().first != p)
        runs.push_back({p, 1});
      else
        ++runs.back().second;
    }
    ASSERT_EQ(runs.size(), 9u);
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].first, i % 2 ? kWhite : kTeal) << "run " << i;
      if (i % 2) {
        EXPECT_EQ(runs[i].second, runs[1].second) << "line " << i / 2;
      }
    }
    EXPECT_EQ(runs[2].second, runs[4].second);
    EXPECT_EQ(runs[4].second, runs[6].second);
    EXPECT_EQ(runs[0].second, runs[8].second);
    EXPECT_GE(runs[0].second, runs[1].second);
    EXPECT_EQ(at(0, 0), kClear);
    EXPECT_EQ(at(0, size / 2), kTeal);
    if (size % kSide == 0) {
      int factor = size / kSide;
      Icon small;
      auto in_corner = [&](int v) { return v < size / 4 || v >= size - size / 4; };
      for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
          if (in_corner(row) && in_corner(col)) continue;
          ASSERT_EQ(at(row, col), small.at(row / factor, col / factor)) << row << "," << col;
        }
      }
    }
  }
}

}  // namespace
