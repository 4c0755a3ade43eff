// TraceContours: lines where they belong on fields whose contours are known exactly.
#include "kelvor/contours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kelvor/error.h"

namespace {

using kelvor::geomag::ContourLine;
using kelvor::geomag::ContourOptions;
using kelvor::geomag::Error;
using kelvor::geomag::ErrorKind;
using kelvor::geomag::TraceContours;

// values[r * columns + c] = f(c, r).
template <typename F>
std::vector<double> Grid(std::size_t columns, std::size_t rows, F f) {
  std::vector<double> v(columns * rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c) v[r * columns + c] = f(double(c), double(r));
  return v;
}

TEST(Contours, a_plane_gives_one_straight_open_line_across_the_grid) {
  // f = 2x: the level 5 is the line x = 2.5 from the first row to the last.
  const auto v = Grid(6, 5, [](double x, double) { return 2 * x; });
  const double levels[] = {5};
  const auto lines = TraceContours(v, 6, 5, levels);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].closed);
  EXPECT_EQ(lines[0].level, 5);
  ASSERT_EQ(lines[0].points.size(), 5u);  // one crossing on each row
  for (std::size_t i = 0; i < lines[0].points.size(); ++i) {
    EXPECT_DOUBLE_EQ(lines[0].points[i].x, 2.5);
    EXPECT_DOUBLE_EQ(std::abs(lines[0].points[i].y - lines[0].points.front().y), double(i));
  }
}

TEST(Contours, a_circle_is_one_closed_line_at_its_radius) {
  // f = distance from (10, 10): each level is one closed ring, within the error of a chord.
  const auto v = Grid(21, 21, [](double x, double y) { return std::hypot(x - 10, y - 10); });
  const double levels[] = {3.3, 7.7};
  const auto lines = TraceContours(v, 21, 21, levels);
  ASSERT_EQ(lines.size(), 2u);
  for (const ContourLine& line : lines) {
    EXPECT_TRUE(line.closed);
    EXPECT_GT(line.points.size(), 12u);
    EXPECT_DOUBLE_EQ(line.points.front().x, line.points.back().x);
    EXPECT_DOUBLE_EQ(line.points.front().y, line.points.back().y);
    for (const auto& p : line.points) EXPECT_NEAR(std::hypot(p.x - 10, p.y - 10), line.level, 0.1);
  }
}

TEST(Contours, na_n_cells_and_wrapping_squares_break_lines_instead_of_drawing_through_them) {
  // f = x with a NaN node in the middle column: the line x = 2.5 stops at the NaN's squares.
  auto v = Grid(6, 7, [](double x, double) { return x; });
  v[3 * 6 + 2] = std::numeric_limits<double>::quiet_NaN();
  const double levels[] = {2.5};
  const auto lines = TraceContours(v, 6, 7, levels);
  ASSERT_EQ(lines.size(), 2u);
  for (const ContourLine& line : lines)
    for (const auto& p : line.points) EXPECT_TRUE(p.y <= 2 || p.y >= 4) << p.y;

  // An angle that wraps from 179 to -179 between columns 2 and 3: without max_span the jump
  // draws a false line of level 0 along it; with it, there is none.
  const auto angle = Grid(6, 4, [](double x, double) { return x < 2.5 ? 179.0 : -179.0; });
  const double zero[] = {0};
  EXPECT_EQ(TraceContours(angle, 6, 4, zero).size(), 1u);
  EXPECT_TRUE(TraceContours(angle, 6, 4, zero, ContourOptions{.max_span = 180}).empty());
}

TEST(Contours, a_saddle_is_resolved_by_its_centre_and_lines_never_cross) {
  // Corners 0 and 2 high, 1 and 3 low, on one square. The centre (mean 0.5) is above level 0.4:
  // the high corners are joined, so the two cuts isolate the low corners 1 and 3.
  const std::vector<double> v{1, 0, 0, 1};  // rows: (0,0)=1 (1,0)=0 / (0,1)=0 (1,1)=1
  const double below_centre[] = {0.4};
  auto lines = TraceContours(v, 2, 2, below_centre);
  ASSERT_EQ(lines.size(), 2u);
  for (const ContourLine& line : lines) {
    ASSERT_EQ(line.points.size(), 2u);
    // each cut separates corner (1, 0) or corner (0, 1): its points are near that corner
    const double cx = line.points[0].x + line.points[1].x, cy = line.points[0].y + line.points[1].y;
    EXPECT_TRUE((cx > 1 && cy < 1) || (cx < 1 && cy > 1)) << cx << ' ' << cy;
  }
  const double above_centre[] = {0.6};
  lines = TraceContours(v, 2, 2, above_centre);
  ASSERT_EQ(lines.size(), 2u);
  for (const ContourLine& line : lines) {
    const double cx = line.points[0].x + line.points[1].x, cy = line.points[0].y + line.points[1].y;
    EXPECT_TRUE((cx < 1 && cy < 1) || (cx > 1 && cy > 1)) << cx << ' ' << cy;
  }
}

TEST(Contours, refuses_a_grid_that_does_not_hold_its_values_and_levels_that_are_not_numbers) {
  const std::vector<double> v(12, 1.0);
  const double level[] = {0.5};
  const double nan_level[] = {std::numeric_limits<double>::quiet_NaN()};
  struct Case {
    std::size_t columns, rows;
    std::span<const double> levels;
  };
  for (const Case& c : {Case{4, 4, level}, Case{12, 1, level}, Case{1, 12, level},
                        Case{4, 3, nan_level}, Case{std::size_t(1) << 63, 4, level}}) {
    try {
      TraceContours(v, c.columns, c.rows, c.levels);
      ADD_FAILURE() << c.columns << " x " << c.rows;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kInvalidArgument) << e.what();
    }
  }
}

}  // namespace
