// A deterministic walk over the globe so consecutive points differ (no cached branch patterns);
// the engine's and the field-model library's point benchmarks take the same points.
#pragma once

struct PointWalk {
  double lat = -89.5, lon = -179.5;
  void Next() {
    lat += 37.3;
    if (lat > 89.5) lat -= 179.0;
    lon += 53.7;
    if (lon > 180) lon -= 360;
  }
};
