// The nodes of a regular longitude/latitude grid over a region: how many, and where.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "text/parse.h"

namespace kelvor::geomag {

// The nodes of a grid: columns from west to east, rows from north to south, each a fixed step
// apart; node (row, column) is at west + column * lon_step, north - row * lat_step (kept within
// the region's east and south edges, which a last step rounded up would pass by an ulp).
//
// When the region's edges and the step are whole numbers of a decimal unit (10^-decimals
// degrees, as numbers typed in decimals are), each node is a whole number of units divided once
// by a whole divisor: for a grid of `step`, (west_units + column * lon_step_units) / 10^decimals;
// for a fitted grid of n steps across the region, whose steps are (east - west) / n,
// (n * west_units + column * (east_units - west_units)) / (n * 10^decimals). Both parts are
// exact in a double, so the node is the double nearest the number it names and prints as that
// decimal (-127.7, not the -127.69999999999999 that adding 0.1 a thousand times gives).
struct GridAxes {
  double west = 0;
  double north = 0;
  double east_limit = 0;
  double south_limit = 0;
  double lon_step = 1;  // degrees
  double lat_step = 1;  // degrees
  int columns = 0;
  int rows = 0;
  // The decimal unit, or -1 when the nodes are computed in doubles.
  int decimals = -1;
  std::int64_t west_units = 0;
  std::int64_t north_units = 0;
  std::int64_t lon_step_units = 0;
  std::int64_t lat_step_units = 0;
  double lon_divisor = 1;  // units per degree along each axis
  double lat_divisor = 1;
  // The nodes are the centres of cells that tile the region (CellGridAxesOf), not points on its
  // edges: a raster of them has the region's extent exactly and is a grid of areas.
  bool cells = false;
  // A grid on a map projection: Longitude(column) and Latitude(row) are then a node's easting and
  // northing (the projection's x and y, metres), and this gives the node's geographic longitude
  // and latitude (degrees), or false where the projection has none (the node is then an error);
  // with convergence not null, also the meridian convergence there: the angle from true north to
  // the projection's grid north, degrees, east positive (a node's grid variation is then its
  // declination less it). Called by every worker at once. Empty: a grid of longitudes and
  // latitudes.
  std::function<bool(double x, double y, double& longitude, double& latitude, double* convergence)>
      to_geographic;

  double Longitude(int column) const {
    if (decimals < 0) return std::min(west + column * lon_step, east_limit);
    return std::min(static_cast<double>(west_units + column * lon_step_units) / lon_divisor,
                    east_limit);
  }
  double Latitude(int row) const {
    if (decimals < 0) return std::max(north - row * lat_step, south_limit);
    return std::max(static_cast<double>(north_units - row * lat_step_units) / lat_divisor,
                    south_limit);
  }
  // The corner of the cell centred on the first node, half a step west and north of it (a
  // raster's origin), computed as the nodes are.
  double WestCorner() const {
    if (decimals < 0) return west - lon_step / 2;
    return static_cast<double>(2 * west_units - lon_step_units) / (2 * lon_divisor);
  }
  double NorthCorner() const {
    if (decimals < 0) return north + lat_step / 2;
    return static_cast<double>(2 * north_units + lat_step_units) / (2 * lat_divisor);
  }
  std::uint64_t Nodes() const {
    return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
  }
};

// The grid of `step` degrees from the region's north-west corner: every node whose longitude is
// at most east and whose latitude is at least south (the east and south edges are nodes when the
// step divides the region). False, with a message, when the step is not a positive number or the
// grid would have more than 2^31 - 1 columns or rows.
bool GridAxesOf(const text::Region& region, double step, GridAxes& axes, std::string& error);

// False, with a message, when a side of the region is shorter than the step: such a grid would
// be one node wide (or a map of no width), not the region asked for.
bool RegionHoldsStep(const text::Region& region, double step, std::string& error);

// The grid of cells of `step` degrees that tile the region from its north-west corner, each node
// at a cell's centre: west + (column + 1/2) step, north - (row + 1/2) step, the last column and row
// those whose cells fit within the region (all of it when the step divides it). False, with a
// message, for a step that is not positive, wider than a side, or gives more than 2^31 - 1 columns
// or rows.
bool CellGridAxesOf(const text::Region& region, double step, GridAxes& axes, std::string& error);

// The grid with the region's four edges as nodes and steps of at most `step`: each axis is
// divided into the fewest equal steps not longer than it (for a picture, which must cover the
// region).
bool FittedGridAxes(const text::Region& region, double step, GridAxes& axes, std::string& error);

}  // namespace kelvor::geomag
