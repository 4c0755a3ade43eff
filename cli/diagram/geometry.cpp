/*
 * Turns a declination, a grid convergence and a point's details into the directions, labels and
 * notes a diagram is drawn from. MakeDiagram runs the steps in order: AnglesOf wraps the angles,
 * DrawnDirections spreads the lines apart, and the text functions word the result. Labels come
 * from the wrapped angles and not from the drawn directions, so widening a narrow angle doesn't
 * change the value printed. ChooseGridNorth fills the GridNorth that DiagramInput carries, so it
 * has to run before MakeDiagram.
 */
#include "diagram/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/text.h"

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
      return "Grid north: polar grid along the Greenwich meridian (convergence = longitude)";
    case GridKind::kPolarSouth:
      return "Grid north: polar grid along the Greenwich meridian (convergence = -longitude)";
    case GridKind::kGiven:
      break;
  }
  return "Grid north: the map grid's convergence, as given";
}

std::string PlaceNote(const DiagramInput& input) {
  const std::string reference =
      input.height_ref == HeightRef::kMeanSeaLevel ? "mean sea level" : "the WGS 84 ellipsoid";
  return FormatDms(input.latitude, Axis::kLatitude) + ", " +
         FormatDms(NormalizeLongitude(input.longitude), Axis::kLongitude) + ", " +
         Shortest(input.height) + " m above " + reference;
}

}  // namespace

GridNorth ChooseGridNorth(const GridReference& grid, double longitude,
                          std::optional<double> givenConvergence) {
  GridNorth north;
  // Returns before the switch, so zone and hemisphere keep their defaults; GridNote doesn't read
  // them for kGiven.
  if (givenConvergence) {
    north.kind = GridKind::kGiven;
    north.convergence = WrapAngle(*givenConvergence);
    return north;
  }
  switch (grid.kind) {
    case GridReference::Kind::kUtm:
      north.kind = GridKind::kUtm;
      north.zone = grid.zone;
      north.hemisphere = grid.hemisphere;
      north.convergence = grid.convergence;
      break;
    case GridReference::Kind::kPolarNorth:
      north.kind = GridKind::kPolarNorth;
      north.convergence = WrapAngle(longitude);
      break;
    case GridReference::Kind::kPolarSouth:
      north.kind = GridKind::kPolarSouth;
      north.convergence = WrapAngle(-longitude);
      break;
  }
  return north;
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
  // one after it, each neighbour at least minSeparation on.
  std::array<double, 3> gaps;
  // gaps[i] is the clockwise gap from lines[i] to the next line, the last one crossing 0.
  // Declination 12 and convergence -1 sort as true 0, magnetic 12, grid 359, with gaps 12, 347 and
  // 1.
  for (int i = 0; i < 3; ++i)
    gaps[i] = i < 2 ? lines[i + 1].angle - lines[i].angle : 360 - (lines[2].angle - lines[0].angle);
  const int widest = static_cast<int>(std::max_element(gaps.begin(), gaps.end()) - gaps.begin());
  std::array<double, 3> drawn{};  // by index
  DrawnNorths result;
  double position = 0;
  for (int step = 0; step < 3; ++step) {
    // Starts at the line after the widest gap and wraps past the end of the array. In the example
    // above the widest gap is index 1, so the order is grid, true, magnetic.
    const int i = (widest + 1 + step) % 3;
    if (step > 0) {
      // (i + 2) % 3 is the line before i, so this is the gap just crossed. In the example grid is
      // at 0, true at 8 because its gap of 1 is widened, and magnetic at 8 + 12 = 20.
      const double gap = gaps[(i + 2) % 3];
      if (gap < minSeparation) result.exaggerated = true;
      position += std::max(gap, minSeparation);
    }
    drawn[lines[i].index] = position;
  }
  // True north straight up.
  result.true_north = 0;
  // Turns the layout so that true north is 0: the example gives grid -8 and magnetic 12. The
  // results aren't wrapped, because DrawAngles sorts by them and wrapping could break the order.
  result.grid = drawn[1] - drawn[0];
  result.magnetic = drawn[2] - drawn[0];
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
  diagram.notes.push_back("Magnetic north on " + input.date + "; the declination changes by " +
                          MinutesPerYear(input.declination_rate) + " a year");
  diagram.notes.push_back(GridNote(input.grid));
  diagram.notes.push_back("Model " + input.model.name + " (epoch " + Fixed(input.model.epoch, 1) +
                          "), Kelvor " + input.version);
  if (diagram.drawn.exaggerated) diagram.notes.push_back("Angles exaggerated for clarity");
  return diagram;
}

}  // namespace kelvor::cli
