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

MapFrame FrameOf(const Region& region) {
  MapFrame frame;
  frame.whole_circle = region.east - region.west >= 360 - 1e-9;
  if (frame.whole_circle) {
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
