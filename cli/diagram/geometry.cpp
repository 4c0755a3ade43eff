#include "diagram/geometry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/library.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// " E" for an angle east (clockwise) of its reference, " W" west, nothing for zero.
std::string Sense(long rounded, double degrees) {
  // The test is on the rounded magnitude, so text that reads zero carries no sense: -0.004 degrees
  // is 0.24 minutes, rounds to 0 and gets no " W".
  if (rounded == 0) return "";
  return degrees > 0 ? " E" : " W";
}

std::string GridNote(const GridNorth& grid) {
  switch (grid.kind) {
    case GridKind::kUtm:
      return "Grid north: UTM zone " + std::to_string(grid.zone) + grid.hemisphere;
    case GridKind::kPolarNorth:
      return "Grid north: north polar stereographic grid, along the Greenwich meridian "
             "(convergence = longitude)";
    case GridKind::kPolarSouth:
      return "Grid north: south polar stereographic grid, along the Greenwich meridian "
             "(convergence = -longitude)";
    case GridKind::kGiven:
      break;
  }
  return "Grid north: the map grid's convergence, as given";
}

// "Compass caution: horizontal intensity 4419.8 nT is below 6000 nT", or empty for a field
// strong enough.
std::string CompassNote(double horizontalIntensity) {
  if (!(horizontalIntensity < kCompassCautionNt)) return "";
  return "Compass caution: horizontal intensity " + Fixed(horizontalIntensity, 1) +
         " nT is below " + Shortest(kCompassCautionNt) +
         " nT; a compass may not point to "
         "magnetic north";
}

// "Not to scale, for clarity: grid convergence and grid-magnetic angle", or empty when every
// angle is drawn true.
std::string ScaleNote(const DrawnNorths& drawn) {
  std::vector<const char*> names;
  if (!drawn.declination_to_scale) names.push_back("declination");
  if (!drawn.convergence_to_scale) names.push_back("grid convergence");
  if (!drawn.grid_magnetic_to_scale) names.push_back("grid-magnetic angle");
  std::string note;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) note += i + 1 == names.size() ? " and " : ", ";
    note += names[i];
  }
  return note.empty() ? note : "Not to scale, for clarity: " + note;
}

std::string PlaceNote(const DiagramInput& input) {
  const std::string reference =
      input.height_ref == HeightRef::kMeanSeaLevel ? "mean sea level" : "the WGS 84 ellipsoid";
  return FormatDms(input.latitude, Axis::kLatitude) + ", " +
         FormatDms(NormalizeLongitude(input.longitude), Axis::kLongitude) + ", " +
         Shortest(input.height) + " m above " + reference;
}

}  // namespace

bool ParseGridChoice(const std::string& text, GridChoice& choice, std::string& error) {
  const std::string lower = AsciiLowercase(text);
  if (lower == "utm") {
    choice = {GridChoice::Kind::kUtm, 0, 0};
    return true;
  }
  if (lower == "polar") {
    choice = {GridChoice::Kind::kPolar, 0, 0};
    return true;
  }
  if (lower.rfind("utm:", 0) == 0) {
    const std::string digits = lower.substr(4);
    int zone = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), zone);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && zone >= 1 &&
        zone <= 60) {
      choice = {GridChoice::Kind::kUtmZone, zone, 0};
      return true;
    }
    error = "grid \"" + text + "\": a UTM zone is a whole number from 1 to 60 (utm:32)";
    return false;
  }
  error = "unknown grid \"" + text + "\": use utm, utm:ZONE (1 to 60) or polar";
  return false;
}

bool ChooseGridNorth(CWMMCalculator& geodesy, const GridChoice& choice, double latitude,
                     double longitude, GridNorth& north, std::string& error) {
  north = GridNorth{};
  GridChoice::Kind kind = choice.kind;
  if (kind == GridChoice::Kind::kGiven) {
    north.kind = GridKind::kGiven;
    north.convergence = WrapAngle(choice.convergence);
    return true;
  }
  if (kind == GridChoice::Kind::kDefault)
    kind = latitude >= kUtmSouthLimit && latitude <= kUtmNorthLimit ? GridChoice::Kind::kUtm
                                                                    : GridChoice::Kind::kPolar;
  if (kind == GridChoice::Kind::kPolar) {
    north.kind = latitude >= 0 ? GridKind::kPolarNorth : GridKind::kPolarSouth;
    north.convergence = WrapAngle(latitude >= 0 ? longitude : -longitude);
    return true;
  }
  // The UTM zones overlap the polar grids by half a degree.
  if (!(latitude >= -80.5 && latitude <= 84.5)) {
    error = "latitude " + Shortest(latitude) +
            " has no UTM grid: the zones reach from 80.5 S to 84.5 N (use --grid polar)";
    return false;
  }
  // The zone from the longitude taken into [-180, 180], as ComputePoint takes it.
  GeodeticPoint point;
  point.latitude = latitude;
  point.longitude = NormalizeLongitude(longitude);
  UtmParameters utm;
  if (kind == GridChoice::Kind::kUtm) {
    if (!geodesy.WMM_GetGridConvergence(point, utm)) {
      error = "the point " + Shortest(latitude) + ", " + Shortest(longitude) + " has no UTM zone";
      return false;
    }
  } else {
    const int zone = choice.zone;
    const double meridian = WrapAngle(zone >= 31 ? 6 * zone - 183 : 6 * zone + 177);
    if (!(std::fabs(WrapAngle(point.longitude - meridian)) <= kUtmZoneReach) ||
        !geodesy.WMM_GetZoneConvergence(point, zone, utm)) {
      error = "UTM zone " + std::to_string(zone) + "'s grid does not reach longitude " +
              Shortest(point.longitude) + ": it is used within " + Shortest(kUtmZoneReach) +
              " degrees of its central meridian " + Shortest(meridian);
      return false;
    }
  }
  north.kind = GridKind::kUtm;
  north.zone = utm.zone;
  north.hemisphere = utm.hemisphere;
  north.convergence = utm.convergence;
  return true;
}

double WrapAngle(double degrees) {
  if (degrees >= -180 && degrees < 180) return degrees;  // exactly as it is
  // std::fmod keeps the sign of its first argument, hence the correction below. 190 gives 370,
  // then 10, then -170; -190 gives -10, then 350, then 170. 180 itself becomes -180, as the range
  // is open at the top.
  double wrapped = std::fmod(degrees + 180, 360);
  if (wrapped < 0) wrapped += 360;
  return wrapped - 180;
}

NorthAngles AnglesOf(double declination, double convergence) {
  // The difference needs its own wrap: declination 170 and convergence -170 differ by 340, which
  // is -20 the short way round.
  return {WrapAngle(declination), WrapAngle(convergence), WrapAngle(declination - convergence)};
}

DrawnNorths DrawnDirections(const NorthAngles& angles, double minSeparation) {
  // The three directions round the circle, [0, 360), in clockwise order (ties: true, grid,
  // magnetic, by their index).
  struct Line {
    double angle;
    int index;  // 0 true, 1 grid, 2 magnetic
  };
  const auto around = [](double a) { return a < 0 ? a + 360 : a; };
  std::array<Line, 3> lines = {
      {{0, 0}, {around(angles.convergence), 1}, {around(angles.declination), 2}}};
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Line& a, const Line& b) { return a.angle < b.angle; });
  // The widest gap (at least 120 degrees) stays open: the lines are laid out clockwise from the
  // one after it. first -> middle is `inner[0]` on, middle -> last `inner[1]`.
  std::array<double, 3> gaps;
  for (int i = 0; i < 3; ++i)
    gaps[i] = i < 2 ? lines[i + 1].angle - lines[i].angle : 360 - (lines[2].angle - lines[0].angle);
  const int widest = static_cast<int>(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
  const std::array<int, 3> order = {(widest + 1) % 3, (widest + 2) % 3, widest};  // into lines
  const std::array<double, 2> inner = {gaps[order[0]], gaps[order[1]]};
  std::array<double, 2> drawnInner = inner;
  const double m = minSeparation;
  if (inner[0] < m || inner[1] < m) {
    // The line between the outer two: when it is grid north, the outer angle is the
    // declination, drawn true by moving grid north alone while there is room for it.
    const bool gridInMiddle = lines[order[1]].index == 1;
    const double span = inner[0] + inner[1];
    if (gridInMiddle && span >= 2 * m) {
      drawnInner =
          inner[0] < m ? std::array<double, 2>{m, span - m} : std::array<double, 2>{span - m, m};
    } else if (gridInMiddle && span >= m) {
      drawnInner = {span / 2, span / 2};
    } else {
      // The declination is an inner angle (drawn true unless too small) or too small itself.
      drawnInner = {std::max(inner[0], m), std::max(inner[1], m)};
    }
  }
  std::array<double, 3> drawn{};  // by index
  drawn[lines[order[0]].index] = 0;
  drawn[lines[order[1]].index] = drawnInner[0];
  drawn[lines[order[2]].index] = drawnInner[0] + drawnInner[1];
  // True north straight up.
  DrawnNorths result;
  result.true_north = 0;
  result.grid = drawn[1] - drawn[0];
  result.magnetic = drawn[2] - drawn[0];
  // An angle is to scale when its drawn lines are as far apart as the angle says (a billionth
  // of a degree allows for the sums above).
  const auto same = [](double drawnAngle, double angle) {
    return std::fabs(WrapAngle(drawnAngle - angle)) < 1e-9;
  };
  result.declination_to_scale = same(result.magnetic, angles.declination);
  result.convergence_to_scale = same(result.grid, angles.convergence);
  result.grid_magnetic_to_scale = same(result.magnetic - result.grid, angles.grid_magnetic);
  result.exaggerated = !result.declination_to_scale || !result.convergence_to_scale ||
                       !result.grid_magnetic_to_scale;
  return result;
}

std::string DegreesMinutes(double degrees) {
  // Rounds to whole minutes before splitting, so a carry reaches the degrees: 0.995 degrees is
  // 59.7 minutes, rounds to 60 and prints as 1 degree 00, not 0 degrees 60.
  const long minutes = std::lround(std::fabs(degrees) * 60);
  char text[48];
  std::snprintf(text, sizeof text, "%ld\u00b0%02ld\u2032", minutes / 60, minutes % 60);
  return text + Sense(minutes, degrees);
}

std::string MinutesPerYear(double degreesPerYear) {
  // Counts in tenths of a minute, 600 to a degree. 625 tenths split into 1 degree and a rest of
  // 25, printed as 02.5 minutes; 74 tenths stay below a degree and print as 7.4.
  const long tenths = std::lround(std::fabs(degreesPerYear) * 600);
  const long degrees = tenths / 600;
  const long rest = tenths % 600;
  char text[48];
  if (degrees > 0)
    std::snprintf(text, sizeof text, "%ld\u00b0%02ld.%ld\u2032", degrees, rest / 10, rest % 10);
  else
    std::snprintf(text, sizeof text, "%ld.%ld\u2032", rest / 10, rest % 10);
  return text + Sense(tenths, degreesPerYear);
}

Diagram MakeDiagram(const DiagramInput& input) {
  Diagram diagram;
  diagram.angles = AnglesOf(input.declination, input.grid.convergence);
  diagram.drawn = DrawnDirections(diagram.angles);
  diagram.declination_label = "Declination " + DegreesMinutes(diagram.angles.declination);
  diagram.convergence_label = "Grid convergence " + DegreesMinutes(diagram.angles.convergence);
  diagram.grid_magnetic_label =
      "Grid-magnetic angle " + DegreesMinutes(diagram.angles.grid_magnetic);
  diagram.notes.push_back(PlaceNote(input));
  // The yearly change only where it is a number: where the horizontal field vanishes the
  // declination's rate, (X dY/dt - Y dX/dt) / H^2, does not.
  diagram.notes.push_back(
      "Magnetic north on " + input.date +
      (std::isfinite(input.declination_rate)
           ? "; the declination changes by " + MinutesPerYear(input.declination_rate) + " a year"
           : ""));
  diagram.notes.push_back(input.grid_name.empty() ? GridNote(input.grid)
                                                  : "Grid north: " + input.grid_name);
  diagram.notes.push_back("Model " + input.model.name + " (epoch " + Fixed(input.model.epoch, 1) +
                          "), Kelvor " + input.version);
  if (const std::string compass = CompassNote(input.horizontal_intensity); !compass.empty())
    diagram.notes.push_back(compass);
  if (const std::string scale = ScaleNote(diagram.drawn); !scale.empty())
    diagram.notes.push_back(scale);
  return diagram;
}

}  // namespace kelvor::cli
