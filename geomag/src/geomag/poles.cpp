#include "geomag/poles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvor::geomag {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kEarthRadiusKm = 6371.0088;
// Difference step for the derivatives, the largest Newton step, and the convergence tests.
constexpr double kDifferenceKm = 0.01;
constexpr double kMaxStepKm = 500;
constexpr double kResidualNt = 0.01;
constexpr double kConvergedStepKm = 1e-4;
constexpr int kMaxIterations = 100;

double WrapLongitude(double longitude) {
  double wrapped = std::fmod(longitude + 180, 360);
  if (wrapped < 0) wrapped += 360;
  return wrapped - 180;
}

struct Horizontal {
  double x, y, h;
};

// The unit vectors north and east at a point, in an Earth-centred frame (on the sphere: the
// directions only steer the iteration, and H = 0 does not depend on them).
struct LocalFrame {
  double north[3], east[3];
};

LocalFrame FrameAt(const PolePosition& p) {
  const double lat = p.latitude * kDegree, lon = p.longitude * kDegree;
  return {{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)},
          {-std::sin(lon), std::cos(lon), 0}};
}

// The horizontal field at q in the north/east directions of another point's frame: near a
// geographic pole the local north turns quickly from place to place, and Newton's method needs
// one frame for all the points of a step.
Horizontal At(fieldmodel::Evaluator& evaluator, const PolePosition& q, const LocalFrame& frame) {
  const fieldmodel::FieldValues v = evaluator.Evaluate(q.latitude, q.longitude, 0);
  const LocalFrame local = FrameAt(q);
  double x = 0, y = 0;
  for (int i = 0; i < 3; ++i) {
    const double component = v.x * local.north[i] + v.y * local.east[i];
    x += component * frame.north[i];
    y += component * frame.east[i];
  }
  return {x, y, v.h};
}

// The Newton step (north, east km) that takes X and Y to 0 by their differences at p; false when
// the derivatives are singular.
bool NewtonStep(fieldmodel::Evaluator& evaluator, const PolePosition& p, const Horizontal& here,
                double& north, double& east) {
  const LocalFrame frame = FrameAt(p);
  const Horizontal n = At(evaluator, MoveBy(p, kDifferenceKm, 0), frame);
  const Horizontal e = At(evaluator, MoveBy(p, 0, kDifferenceKm), frame);
  const double a = (n.x - here.x) / kDifferenceKm, b = (e.x - here.x) / kDifferenceKm;
  const double c = (n.y - here.y) / kDifferenceKm, d = (e.y - here.y) / kDifferenceKm;
  const double det = a * d - b * c;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  north = -(d * here.x - b * here.y) / det;
  east = -(-c * here.x + a * here.y) / det;
  const double length = std::hypot(north, east);
  if (length > kMaxStepKm) {
    north *= kMaxStepKm / length;
    east *= kMaxStepKm / length;
  }
  return true;
}

}  // namespace

PolePosition MoveBy(const PolePosition& from, double north, double east) {
  const double distance = std::hypot(north, east) / kEarthRadiusKm;
  if (distance == 0) return {from.latitude, WrapLongitude(from.longitude)};
  const double bearing = std::atan2(east, north);
  const double lat = from.latitude * kDegree;
  const double sinLat =
      std::sin(lat) * std::cos(distance) + std::cos(lat) * std::sin(distance) * std::cos(bearing);
  const double to = std::asin(std::clamp(sinLat, -1.0, 1.0));
  const double dLon = std::atan2(std::sin(bearing) * std::sin(distance) * std::cos(lat),
                                 std::cos(distance) - std::sin(lat) * sinLat);
  return {to / kDegree, WrapLongitude(from.longitude + dLon / kDegree)};
}

GeomagneticPoles GeomagneticPolesOf(const fieldmodel::Evaluator& evaluator) {
  const double g10 = evaluator.G(1, 0), g11 = evaluator.G(1, 1), h11 = evaluator.H(1, 1);
  const double b0 = std::sqrt(g10 * g10 + g11 * g11 + h11 * h11);
  const double colatitude = std::acos(-g10 / b0);
  GeomagneticPoles poles;
  poles.north = {90 - colatitude / kDegree, std::atan2(-h11, -g11) / kDegree};
  poles.south = {-poles.north.latitude, WrapLongitude(poles.north.longitude + 180)};
  poles.north.longitude = WrapLongitude(poles.north.longitude);
  return poles;
}

PolePosition GeomagneticCoordinates(const PolePosition& northPole, double latitude,
                                    double longitude, double heightKm) {
  // Geocentric latitude on WGS 84: the point's distance from the axis and from the equator.
  constexpr double kA = 6378.137, kF = 1 / 298.257223563, kE2 = kF * (2 - kF);
  const double sinLat = std::sin(latitude * kDegree), cosLat = std::cos(latitude * kDegree);
  const double n = kA / std::sqrt(1 - kE2 * sinLat * sinLat);
  const double z = (n * (1 - kE2) + heightKm) * sinLat, p = (n + heightKm) * cosLat;
  const double r = std::hypot(p, z);
  return GeomagneticCoordinates(DipoleAxisOf(northPole), z / r, p / r, longitude);
}

DipoleAxis DipoleAxisOf(const PolePosition& northPole) {
  return {northPole, std::sin(northPole.latitude * kDegree),
          std::cos(northPole.latitude * kDegree)};
}

PolePosition GeomagneticCoordinates(const DipoleAxis& axis, double sinLatitude, double cosLatitude,
                                    double longitude) {
  const double dLon = (longitude - axis.north.longitude) * kDegree;
  const double cosDLon = std::cos(dLon), sinDLon = std::sin(dLon);
  const double x = cosLatitude * cosDLon * axis.sin_latitude - sinLatitude * axis.cos_latitude;
  const double y = cosLatitude * sinDLon;
  const double z = cosLatitude * cosDLon * axis.cos_latitude + sinLatitude * axis.sin_latitude;
  return {std::atan2(z, std::hypot(x, y)) / kDegree, WrapLongitude(std::atan2(y, x) / kDegree)};
}

std::optional<DipPole> FindDipPole(fieldmodel::Evaluator& evaluator, const PolePosition& start) {
  DipPole pole;
  pole.position = {start.latitude, WrapLongitude(start.longitude)};
  Horizontal here = At(evaluator, pole.position, FrameAt(pole.position));
  pole.last_step_km = kMaxStepKm;
  for (pole.iterations = 0; pole.iterations < kMaxIterations; ++pole.iterations) {
    pole.horizontal_intensity = here.h;
    if (here.h < kResidualNt && pole.last_step_km < kConvergedStepKm) return pole;
    double north = 0, east = 0;
    if (!NewtonStep(evaluator, pole.position, here, north, east)) return std::nullopt;
    // Halve the step until H decreases (at most 30 times: then the step is below a micrometre).
    double scale = 1;
    PolePosition next = MoveBy(pole.position, north, east);
    const LocalFrame frame = FrameAt(pole.position);
    Horizontal there = At(evaluator, next, frame);
    for (int halving = 0; halving < 30 && !(there.h < here.h); ++halving) {
      scale /= 2;
      next = MoveBy(pole.position, north * scale, east * scale);
      there = At(evaluator, next, frame);
    }
    pole.last_step_km = std::hypot(north, east) * scale;
    if (there.h <= here.h) {
      pole.position = next;
      here = At(evaluator, next, FrameAt(next));
    }
  }
  return std::nullopt;
}

bool FindPoles(fieldmodel::Evaluator& evaluator, Poles& poles, std::string& error) {
  poles.geomagnetic = GeomagneticPolesOf(evaluator);
  const std::optional<DipPole> north = FindDipPole(evaluator, poles.geomagnetic.north);
  const std::optional<DipPole> south = FindDipPole(evaluator, poles.geomagnetic.south);
  if (!north || !south) {
    error = std::string("the ") + (north ? "south" : "north") +
            " dip pole was not found: the iteration did not converge";
    return false;
  }
  poles.north_dip = *north;
  poles.south_dip = *south;
  return true;
}

}  // namespace kelvor::geomag
