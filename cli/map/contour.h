// Contour lines of a map: the levels they are drawn at, the values they are traced on, and lines
// cut where they cross the antimeridian.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/library.h"
#include "geomag/grid_axes.h"

namespace kelvor::cli {

// A position as GeoJSON writes it: longitude, latitude (degrees).
using LonLat = std::pair<double, double>;

// One traced contour line: the element's value along it and its vertices.
struct ContourLine {
  double value = 0;
  std::vector<LonLat> points;
};

// A line with its longitudes taken into [-180, 180] and cut where it crosses the antimeridian (a
// step of more than 180 degrees of longitude between neighbours), each piece ending on the
// meridian (at 180 or -180, on its own side) where it was cut, so that no segment runs the long
// way round the globe.
std::vector<std::vector<LonLat>> SplitAtAntimeridian(const std::vector<LonLat>& points);

// The contour interval a map uses when none is given: the largest 1, 2 or 5 times a power of ten
// that gives at least 20 intervals over [min, max] (1 for an empty range).
double DefaultInterval(double min, double max);

// The multiples of interval within [min, max], ascending.
std::vector<double> ContourLevels(double min, double max, double interval);

// For an element that wraps at +-180 degrees: sets both nodes of every pair of row or column
// neighbours whose values differ by more than 180 degrees to NaN, so that contours stop at the
// line where the angle jumps from +180 to -180 instead of crowding every level along it. values
// holds axes.rows x axes.columns nodes, row-major from the north.
void MaskWraps(const GridAxes& axes, std::vector<float>& values);

// The contour lines of values (axes.rows x axes.columns nodes, row-major from the north; NaN
// where none is traced) at each of levels, traced by libkelvor without GMT, with their points in
// longitude and latitude (between nodes in proportion to the grid's own steps).
std::vector<ContourLine> TraceContourLines(const GridAxes& axes, const std::vector<float>& values,
                                           const std::vector<double>& levels);

// The values contours are traced on: for an element that wraps, with MaskWraps applied.
std::vector<float> ContourValues(const GridAxes& axes, const std::vector<float>& values,
                                 bool wraps);

// The smallest and largest finite values; min > max when there are none.
struct ValueRange {
  double min = 0;
  double max = 0;
};
ValueRange FiniteRange(const std::vector<float>& values);

}  // namespace kelvor::cli
