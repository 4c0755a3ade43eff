/*
 * Turns a grid of values into contour lines in degrees and cuts lines for a flat map.
 * ContourValues masks angle jumps through MaskWraps, TraceContourLines traces the result at levels
 * such as ContourLevels gives, and GroupContours later passes each line to SplitAtAntimeridian.
 * The functions keep no state between calls, so masking must come before tracing. A grid without
 * finite values passes through quietly: FiniteRange returns min > max, for which DefaultInterval
 * gives 1 and ContourLevels no levels.
 */
#include "map/contour.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/library.h"
#include "geomag/point.h"
#include "kelvor/contours.h"

namespace kelvor::cli {
namespace {

// Skips a point exactly equal to the last one, so a vertex already on the meridian is not doubled
// by the cut there and a size of 2 means two distinct positions.
void Append(std::vector<LonLat>& piece, LonLat point) {
  if (piece.empty() || piece.back() != point) piece.push_back(point);
}

}  // namespace

std::vector<std::vector<LonLat>> SplitAtAntimeridian(const std::vector<LonLat>& points) {
  std::vector<std::vector<LonLat>> pieces;
  std::vector<LonLat> current;
  for (const auto& [rawLon, lat] : points) {
    const double lon = NormalizeLongitude(rawLon);
    if (!current.empty()) {
      const auto [prevLon, prevLat] = current.back();
      const double step = lon - prevLon;
      if (step > 180 || step < -180) {
        // Unwrapped, the line goes from prevLon to lon -+ 360 and meets the meridian at +-180 on
        // prevLon's side.
        const double edge = step > 180 ? -180 : 180;
        // From (170, 0) to (-170, 10) the step is -340, so edge is 180, unwrapped 190, t 10/20 and
        // crossLat 5: one piece ends at (180, 5), the next starts at (-180, 5).
        const double unwrapped = step > 180 ? lon - 360 : lon + 360;
        const double t = (edge - prevLon) / (unwrapped - prevLon);
        const double crossLat = prevLat + t * (lat - prevLat);
        Append(current, {edge, crossLat});
        if (current.size() >= 2) pieces.push_back(std::move(current));
        // Assigning afresh makes the moved-from vector usable again and drops a lone point that
        // was too short to keep.
        current = {{-edge, crossLat}};
      }
    }
    Append(current, {lon, lat});
  }
  if (current.size() >= 2) pieces.push_back(std::move(current));
  return pieces;
}

double DefaultInterval(double min, double max) {
  const double range = max - min;
  // The negated test also catches NaN.
  if (!(range > 0) || !std::isfinite(range)) return 1;
  const double target = range / 20;
  const double p = std::pow(10.0, std::floor(std::log10(target)));
  // A range of 130 gives target 6.5 and p 1, so 5 is taken, for 26 intervals. The tolerance keeps
  // a step that equals the target but for rounding.
  for (const double m : {5.0, 2.0, 1.0})
    if (m * p <= target * (1 + 1e-12)) return m * p;
  return p;
}

std::vector<double> ContourLevels(double min, double max, double interval) {
  std::vector<double> levels;
  if (!(interval > 0) || !(min <= max)) return levels;
  // The slack keeps end levels that division pushes just outside: 0.3 / 0.1 is 2.9999999999999996,
  // which floor alone would turn into 2.
  const double first = std::ceil(min / interval - 1e-9);
  const double last = std::floor(max / interval + 1e-9);
  // The level is the decimal k times the interval as written: 28 x 0.1 is 2.8, not the
  // 2.8000000000000003 of the product, so the decimals of the interval are kept (up to 12).
  double scale = 1;
  // An interval of 0.25 is tried as 0.25, 2.5 and 25, stopping at scale 100.
  for (int decimals = 0; decimals < 12; ++decimals, scale *= 10) {
    const double scaled = interval * scale;
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) break;
  }
  for (double k = first; k <= last; ++k) {
    const double level = std::round(k * interval * scale) / scale;
    // Turns -0.0 into 0.0; it arises when ceil rounds a small negative quotient up to zero.
    levels.push_back(level == 0 ? 0.0 : level);
  }
  return levels;
}

void MaskWraps(const GridAxes& axes, std::vector<float>& values) {
  // Differences are taken on an untouched copy: in the row 170, -170, 175 the first pair masks
  // -170, and comparing 175 with that NaN would leave 175 unmasked.
  const std::vector<float> original = values;
  const auto at = [&](int row, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(axes.columns) +
           static_cast<std::size_t>(column);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int row = 0; row < axes.rows; ++row)
    for (int column = 0; column < axes.columns; ++column) {
      const float here = original[at(row, column)];
      if (column + 1 < axes.columns && std::fabs(original[at(row, column + 1)] - here) > 180) {
        values[at(row, column)] = nan;
        values[at(row, column + 1)] = nan;
      }
      if (row + 1 < axes.rows && std::fabs(original[at(row + 1, column)] - here) > 180) {
        values[at(row, column)] = nan;
        values[at(row + 1, column)] = nan;
      }
    }
}

std::vector<float> ContourValues(const GridAxes& axes, const std::vector<float>& values,
                                 bool wraps) {
  std::vector<float> traced = values;
  if (wraps) MaskWraps(axes, traced);
  return traced;
}

ValueRange FiniteRange(const std::vector<float>& values) {
  ValueRange range{std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
  for (const float value : values)
    if (std::isfinite(value)) {
      range.min = std::min<double>(range.min, value);
      range.max = std::max<double>(range.max, value);
    }
  return range;
}

namespace {

// The coordinate at a fractional node index along one axis: between the nodes either side of it
// in proportion, the grid's own coordinates at whole indices.
template <typename Coordinate>
double Between(double index, int count, Coordinate coordinate) {
  const int below = std::clamp(static_cast<int>(std::floor(index)), 0, std::max(0, count - 1));
  const double fraction = index - below;
  // Returning here avoids asking for a node past the last one.
  if (fraction == 0 || below + 1 >= count) return coordinate(below);
  return coordinate(below) + fraction * (coordinate(below + 1) - coordinate(below));
}

}  // namespace

std::vector<ContourLine> TraceContourLines(const GridAxes& axes, const std::vector<float>& values,
                                           const std::vector<double>& levels) {
  std::vector<ContourLine> lines;
  // Tracing needs at least one cell of 2 x 2 nodes; the check also makes the casts to size_t below
  // safe from negative counts.
  if (axes.columns < 2 || axes.rows < 2 || levels.empty()) return lines;
  const std::vector<double> grid(values.begin(), values.end());
  for (geomag::ContourLine& traced :
       geomag::TraceContours(grid, static_cast<std::size_t>(axes.columns),
                             static_cast<std::size_t>(axes.rows), levels)) {
    ContourLine line;
    line.value = traced.level;
    line.points.reserve(traced.points.size());
    for (const geomag::ContourPoint& p : traced.points)
      line.points.emplace_back(Between(p.x, axes.columns, [&](int c) { return axes.Longitude(c); }),
                               Between(p.y, axes.rows, [&](int r) { return axes.Latitude(r); }));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace kelvor::cli
