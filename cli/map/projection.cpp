#include "map/projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/library.h"
#include "map/gmt_text.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// A region of the middle latitudes that a conic projection suits, as printed charts of a country
// are drawn: within one hemisphere between 15 and 75 degrees, at most 120 degrees wide.
bool MidLatitude(const Region& region) {
  const double low = std::min(std::fabs(region.south), std::fabs(region.north));
  const double high = std::max(std::fabs(region.south), std::fabs(region.north));
  return region.south * region.north > 0 && low >= 15 && high <= 75 &&
         region.east - region.west <= 120;
}

// Lambert's conformal conic, Mercator or plate carree, as wide as the region's shape allows. The
// conic's standard parallels lie a sixth of the region's height inside its edges, where its scale
// error over the region is least.
std::string RegionalProjection(const Region& region, double& width) {
  constexpr double kPi = std::numbers::pi;
  const bool conic = MidLatitude(region);
  const bool mercator = std::max(std::fabs(region.south), std::fabs(region.north)) <= 80;
  const auto y = [&](double latDeg) {
    return mercator ? std::log(std::tan(kPi / 4 + latDeg * kPi / 360)) : latDeg * kPi / 180;
  };
  const double lonSpanRad = (region.east - region.west) * kPi / 180;
  const double aspect = (y(region.north) - y(region.south)) / lonSpanRad;
  width = 16;
  if (width * aspect > 18) width = std::max(6.0, 18 / aspect);
  if (conic) {
    const double span = region.north - region.south;
    return "-JL" + PlainDecimal((region.west + region.east) / 2) + "/" +
           PlainDecimal((region.south + region.north) / 2) + "/" +
           PlainDecimal(region.south + span / 6) + "/" + PlainDecimal(region.north - span / 6) +
           "/" + Centimetres(width);
  }
  return std::string("-J") + (mercator ? 'M' : 'Q') + Centimetres(width);
}

// GSHHG's resolutions from the coarsest, with the longer side of a region (degrees) from which
// each is drawn and the smallest area (km^2) of a lake or island drawn with it: about a
// millimetre square on the map, so that specks do not clutter the coast.
struct CoastResolution {
  char code;
  double from_side_deg;
  int min_area_km2;
};
constexpr CoastResolution kCoastResolutions[] = {
    {'c', 150, 5000}, {'l', 40, 500}, {'i', 12, 50}, {'h', 3, 5}, {'f', 0, 0}};

}  // namespace

double MercatorNorthing(double latitude) {
  constexpr double kA = 6378137.0;            // WGS 84 semi-major axis, m
  constexpr double kF = 1 / 298.257223563;    // its flattening
  const double e = std::sqrt(kF * (2 - kF));  // first eccentricity
  const double phi = latitude * std::numbers::pi / 180;
  const double es = e * std::sin(phi);
  return kA *
         std::log(std::tan(std::numbers::pi / 4 + phi / 2) * std::pow((1 - es) / (1 + es), e / 2));
}

std::array<double, 6> WorldFileOf(const MapFrame& frame, double left, double bottom, int rows,
                                  double dpi, double origin_x, double origin_y) {
  // Page points per unit of the reference system: the frame's width over its span.
  const double pointsPerUnit = frame.width / 2.54 * 72 / (frame.x_east - frame.x_west);
  const double pixel = 72 / dpi;  // points
  const double size = pixel / pointsPerUnit;
  const double centreX = left + pixel / 2;
  const double centreY = bottom + (rows - 0.5) * pixel;
  return {size,
          0,
          0,
          -size,
          frame.x_west + (centreX - origin_x) / pointsPerUnit,
          frame.y_south + (centreY - origin_y) / pointsPerUnit};
}

MapFrame FrameOf(const Region& region, bool affine) {
  MapFrame frame;
  frame.whole_circle = region.east - region.west >= 360 - 1e-9;
  if (affine) {
    const bool mercator = std::max(std::fabs(region.south), std::fabs(region.north)) <= 80;
    const double span = region.east - region.west;
    const double height = mercator
                              ? (MercatorNorthing(region.north) - MercatorNorthing(region.south)) /
                                    (6378137.0 * span * std::numbers::pi / 180)
                              : (region.north - region.south) / span;
    frame.width = frame.whole_circle ? 18 : 16;
    if (!frame.whole_circle && frame.width * height > 18) frame.width = std::max(6.0, 18 / height);
    // The width as GMT is given it, to the hundredth of a centimetre, which the world file uses.
    frame.width = std::round(frame.width * 100) / 100;
    frame.projection = std::string("-J") + (mercator ? 'M' : 'Q') + Centimetres(frame.width);
    frame.graticule = frame.whole_circle ? std::vector<std::string>{"-Bxa60g30", "-Bya30g30"}
                                         : std::vector<std::string>{"-Bxafg", "-Byafg"};
    frame.crs = mercator ? "EPSG:3395" : "EPSG:4326";
    const double perDegree = mercator ? 6378137.0 * std::numbers::pi / 180 : 1;
    frame.x_west = region.west * perDegree;
    frame.x_east = region.east * perDegree;
    frame.y_south = mercator ? MercatorNorthing(region.south) : region.south;
  } else if (frame.whole_circle) {
    frame.width = 18;
    frame.projection =
        "-JN" + PlainDecimal((region.west + region.east) / 2) + "/" + LevelText(frame.width) + "c";
    frame.graticule = {"-Bxa60g30", "-Bya30g30"};
  } else {
    frame.projection = RegionalProjection(region, frame.width);
    frame.graticule = {"-Bxafg", "-Byafg"};
  }
  const double side = std::max(region.east - region.west, region.north - region.south);
  for (const CoastResolution& resolution : kCoastResolutions)
    if (side >= resolution.from_side_deg) {
      frame.coastline = std::string("-D") + resolution.code + "+f";
      frame.coast_area = "-A" + std::to_string(resolution.min_area_km2);
      break;
    }
  // Every digit of the bounds: rounded, two close bounds could become one.
  frame.region = "-R" + PlainDecimal(region.west) + "/" + PlainDecimal(region.east) + "/" +
                 PlainDecimal(region.south) + "/" + PlainDecimal(region.north);
  return frame;
}

}  // namespace kelvor::cli
