// Where a map is drawn on the page: its projection, its size and its graticule.
#pragma once

#include <string>
#include <vector>

#include "core/library.h"
#include "text/parse.h"

namespace kelvor::cli {

struct MapFrame {
  bool whole_circle = false;           // the region spans every longitude
  double width = 0;                    // of the map on the page, cm
  std::string region;                  // -R with every digit of the bounds
  std::string projection;              // -J
  std::vector<std::string> graticule;  // -B for the axes' annotations and grid lines
  std::string coastline;               // pscoast's -D: the coastlines' resolution
  std::string coast_area;              // pscoast's -A: the smallest lake or island drawn
};

// Robinson for the whole circle of longitudes (18 cm wide); Lambert's conformal conic for a region
// of the middle latitudes (one hemisphere, 15 to 75 degrees, at most 120 degrees wide); otherwise
// Mercator up to 80 degrees of latitude
// and plate carree beyond (16 cm wide, narrowed to keep a tall region within 18 cm of height).
// The coastlines are GSHHG's at the resolution the region's longer side calls for: crude
// (25 km) from 150 degrees, low (5 km) from 40, intermediate (1 km) from 12, high (200 m) from 3
// and full below, each the first whose vertices are closer than about a millimetre on the map;
// GMT falls back to the best lower resolution installed (+f), so a missing one is never a
// failure.
MapFrame FrameOf(const Region& region);
MapFrame FrameOf(const Region& region);

}  // namespace kelvor::cli
