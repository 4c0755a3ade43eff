// Where a map is drawn on the page: its projection, its size and its graticule.
#pragma once

#include <string>
#include <vector>

#include "core/parse.h"

namespace kelvor::cli {

struct MapFrame {
  bool whole_circle = false;           // the region spans every longitude
  double width = 0;                    // of the map on the page, cm
  std::string region;                  // -R with every digit of the bounds
  std::string projection;              // -J
  std::vector<std::string> graticule;  // -B for the axes' annotations and grid lines
};

// Robinson for the whole circle of longitudes (18 cm wide), Mercator up to 80 degrees of latitude
// and plate carree beyond (16 cm wide, narrowed to keep a tall region within 18 cm of height).
MapFrame FrameOf(const Region& region);

}  // namespace kelvor::cli
