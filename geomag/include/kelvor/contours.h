// Contour lines of a regular grid of values (marching squares): the isogonic lines of a map of
// the declination, the isolines of any element.
//
// The grid has `columns` values along x and `rows` along y, row by row: values[row * columns +
// column]. Each square of four neighbouring nodes is cut where a level lies between its corners,
// the crossing on an edge placed by linear interpolation, and the cuts are joined into lines
// through the squares they share. A node is above a level when its value is >= the level. The
// two readings of a saddle (two opposite corners above) are told apart by the mean of the four
// corners, as the value at the square's centre. Points are in grid coordinates: x the column,
// y the row, fractional between nodes; the caller maps them to longitude and latitude.
//
//   const std::vector<double> levels{-10, -5, 0, 5, 10};
//   for (const ContourLine& line : TraceContours(values, 361, 181, levels, {.max_span = 180}))
//     draw(line.points, line.closed);
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "kelvor/export.h"

namespace kelvor::geomag {

struct ContourPoint {
  double x = 0;  // column, [0, columns - 1]
  double y = 0;  // row, [0, rows - 1]
};

struct ContourLine {
  double level = 0;
  std::vector<ContourPoint> points;  // at least two
  bool closed = false;  // the line returns to its start (its last point repeats its first)
};

struct ContourOptions {
  // A square whose corners differ by more than this is left without lines: an angle that wraps
  // (the declination jumps from +180 to -180 near the poles) would otherwise draw every level
  // along the jump. Infinity: every square is traced.
  double max_span = std::numeric_limits<double>::infinity();
};

// The lines of each level, in the order of `levels`. A square with a NaN or infinite corner has
// no lines: a line ends at its edge. Throws Error(kInvalidArgument) when values does not hold
// columns * rows values, a side has fewer than two nodes, or a level is not finite.
KELVOR_API std::vector<ContourLine> TraceContours(std::span<const double> values,
                                                  std::size_t columns, std::size_t rows,
                                                  std::span<const double> levels,
                                                  const ContourOptions& options = {});

}  // namespace kelvor::geomag
