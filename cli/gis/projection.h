// Grids on a map projection: nodes on a regular grid of eastings and northings (metres) of a
// projected coordinate reference system, each node's longitude and latitude on WGS 84 from PROJ.
//
// The projections are those a declination grid is commonly wanted on: the UTM zones (EPSG:32601
// to 32660 north, 32701 to 32760 south), the polar stereographic grids (EPSG:3413 NSIDC north,
// 3031 Antarctic, 3995 Arctic, 5041 and 5042 the UPS north and south) and Web Mercator
// (EPSG:3857). All are on WGS 84, so a node's longitude and latitude are the inverse projection
// of its easting and northing alone.
#pragma once

#include <string>
#include <string_view>

#include "core/library.h"
#include "geomag/grid_axes.h"

namespace kelvor::cli {

// The EPSG code of "EPSG:32633" (any case) when it names one of the projections above; false
// with one line in error otherwise ("--crs EPSG:4326: not a projection grid computes on; use
// ...").
bool ParseProjectedCrs(std::string_view text, int& epsg, std::string& error);

// Whether this build has PROJ.
bool ProjectionsBuilt();

// Sets axes.to_geographic to the inverse of the projection epsg: a node's longitude (-180 to
// 180) and latitude (degrees) from its easting and northing (metres). Each thread that calls it
// has its own PROJ context. A node has no longitude and latitude where the inverse fails, is not
// finite, or does not project back onto the node within a millimetre (an easting beyond Web
// Mercator's world, which the inverse wraps round onto another node, or one too far from a UTM
// zone's meridian for the projection). Then checks every node on the grid's four edges, so that
// a region the projection cannot represent is refused before anything is computed: false with
// one line in error ("--crs EPSG:3857: x 2.1e+07 m, y 0 m of the region is outside what the
// projection represents"), as when PROJ cannot make the projection.
//
// warning is set when a node of the edges lies outside the CRS's published area of use (a UTM
// zone's six degrees of longitude, say), where the projection still holds but its distortion
// grows: "the region reaches outside the area of use of EPSG:32633 (12 to 18 E, 0 to 84 N,
// WGS 84 / UTM zone 33N)"; empty otherwise.
bool SetProjection(int epsg, GridAxes& axes, std::string& warning, std::string& error);

}  // namespace kelvor::cli
