// A map's contour lines as GeoJSON.
#pragma once

#include <string>
#include <vector>

#include "core/elements.h"
#include "core/point.h"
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

// A GeoJSON FeatureCollection (RFC 7946): one Feature per contour value, in ascending order,
// with properties {value, element, unit} and a LineString (one piece) or MultiLineString geometry
// of [longitude, latitude] positions, split at the antimeridian; pieces of fewer than two
// positions are left out. The collection carries a "kelvor" member with the source. Positions
// are rounded to 1e-7 degree.
std::string ContourGeoJson(const std::vector<ContourLine>& lines, const ContourSource& source);

}  // namespace kelvor::cli
