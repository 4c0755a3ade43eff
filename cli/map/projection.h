// Where a map is drawn on the page: its projection, its size and its graticule.
#pragma once

#include <array>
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
  // For a frame whose page positions map affinely to a coordinate reference system: the system
  // ("EPSG:3395", WGS 84 / World Mercator, metres; "EPSG:4326", degrees), and the frame's west,
  // east and south edges in it. Empty crs otherwise (Robinson, Lambert's conic).
  std::string crs;
  double x_west = 0, x_east = 0, y_south = 0;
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
// With affine, a frame that maps affinely to a coordinate reference system instead: Mercator up
// to 80 degrees of latitude, plate carree beyond it and for the whole circle (18 cm wide).
MapFrame FrameOf(const Region& region, bool affine = false);

// The northing of latitude (degrees) in WGS 84 / World Mercator (EPSG:3395), metres: the
// ellipsoid's Mercator, a ln(tan(pi/4 + phi/2) ((1 - e sin phi) / (1 + e sin phi))^(e/2)), as GMT
// draws -JM.
double MercatorNorthing(double latitude);

// The world file (A, D, B, E, C, F: the pixel's size along x, the two rotations, its size along
// y, negative, and the centre of the top-left pixel) of a picture of `rows` rows at dpi dots per
// inch whose lower-left corner lies at the page point (left, bottom), in points, with the frame's
// lower-left corner at the page point (origin_x, origin_y).
std::array<double, 6> WorldFileOf(const MapFrame& frame, double left, double bottom, int rows,
                                  double dpi, double origin_x, double origin_y);

}  // namespace kelvor::cli
