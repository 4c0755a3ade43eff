// A map's contour lines as GeoJSON.
#pragma once

#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/elements.h"
#include "geomag/point.h"
#include "map/contour.h"

namespace kelvor::cli {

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

// The contour lines of one value: its pieces, split at the antimeridian.
struct ContourGroup {
  double value = 0;
  std::vector<std::vector<LonLat>> pieces;
};

// The lines grouped by value, ascending, each value's pieces split at the antimeridian, with
// positions rounded to 1e-7 degree (about a centimetre, far below what a grid of the model
// resolves); pieces of fewer than two positions and values without a piece are left out. What
// every contour file holds.
std::vector<ContourGroup> GroupContours(const std::vector<ContourLine>& lines);

// A GeoJSON FeatureCollection (RFC 7946): one Feature per contour value, in ascending order,
// with properties {value, element, unit, model, date} (value always written with a decimal point,
// "10.0", so that readers type it real; date "2026-01-15", or the decimal year "2026.5" when one
// was given) and a LineString (one piece) or MultiLineString geometry
// of [longitude, latitude] positions, split at the antimeridian; pieces of fewer than two
// positions are left out. The collection carries a "kelvor" member with the source. Positions
// are rounded to 1e-7 degree.
std::string ContourGeoJson(const std::vector<ContourLine>& lines, const ContourSource& source);

}  // namespace kelvor::cli
