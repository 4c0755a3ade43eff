// `kelvor-cli map`: a chart of one field element (an isogonic chart for the declination) drawn
// with GMT through its C API, and its contour lines as GeoJSON.
//
// The picture: the element's field in colour (east and west declination in two hues), contour
// lines at multiples of an interval with labels, the zero line (the agonic line) emphasised,
// coastlines, the zones where the horizontal intensity is below 6000 nT (compass caution) and
// 2000 nT (compass unreliable) shaded, a graticule, and a title naming the model, the date and the
// height reference. GMT is optional when building; without it the command says so and fails.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/elements.h"
#include "core/grid_axes.h"
#include "core/point.h"

namespace kelvor::cli {

// True when this build draws maps (it was linked with GMT).
bool MapSupported();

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

// How the lines were made, written into the collection beside its features.
struct ContourSource {
  const ElementInfo* element = nullptr;
  double interval = 0;
  ModelInfo model;
  double decimal_year = 0;
  std::string date;  // "2026-01-15", or empty when a decimal year was given
  double height = 0;
  HeightRef height_ref = HeightRef::kMeanSeaLevel;
};

// A GeoJSON FeatureCollection (RFC 7946): one Feature per contour value, in ascending order,
// with properties {value, element, unit} and a LineString (one piece) or MultiLineString geometry
// of [longitude, latitude] positions, split at the antimeridian; pieces of fewer than two
// positions are left out. The collection carries a "kelvor" member with the source.
std::string ContourGeoJson(const std::vector<ContourLine>& lines, const ContourSource& source);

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

}  // namespace kelvor::cli
