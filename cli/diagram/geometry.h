// The declination diagram of a map's margin as numbers and words: the three norths of a point
// (true, grid and magnetic), the angles between them, the directions the lines are drawn in (an
// angle too small to show is widened, as printed maps do) and every text the diagram carries. No
// drawing here: diagram/draw.h draws what this computes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/point.h"

namespace kelvor::cli {

// Where a diagram's grid north comes from.
enum class GridKind { kUtm, kPolarNorth, kPolarSouth, kGiven };

struct GridNorth {
  GridKind kind = GridKind::kUtm;
  int zone = 0;            // kUtm: 1..60
  char hemisphere = 'N';   // kUtm
  double convergence = 0;  // degrees, grid north east of true north positive, [-180, 180)
};

// The grid north of a point. A convergence the user gives wins. Otherwise it is the grid
// ComputePoint measures the grid variation against (grid is its result's GridReference): the UTM
// zone's convergence between 55 S and 55 N; beyond them the polar grid whose grid north runs
// along the Greenwich meridian, which lies `longitude` east of true north in the north (the grid
// variation is D - longitude there) and `longitude` west of it in the south (D + longitude), the
// longitude taken into [-180, 180).
GridNorth ChooseGridNorth(const GridReference& grid, double longitude,
                          std::optional<double> givenConvergence);

// An angle taken into [-180, 180).
double WrapAngle(double degrees);

// The angles between the three norths, degrees in [-180, 180), each from its first north to its
// second, clockwise (east) positive.
struct NorthAngles {
  double declination = 0;    // true north to magnetic north
  double convergence = 0;    // true north to grid north
  double grid_magnetic = 0;  // grid north to magnetic north
};

NorthAngles AnglesOf(double declination, double convergence);

// The least angle between two lines of a drawn diagram, degrees: closer lines would merge with
// their labels.
inline constexpr double kMinDrawnSeparation = 8;

// The directions the three lines are drawn in, degrees clockwise from straight up; true north is
// drawn straight up (0). They are laid out clockwise from the widest gap between them, so that
// their order by value is their order round the circle; a value may lie beyond +-180 (-187 is
// drawn as 173).
struct DrawnNorths {
  double true_north = 0;
  double grid = 0;
  double magnetic = 0;
  bool exaggerated = false;  // an angle was widened to minSeparation
};

// The lines in the order the angles put them round the circle, each neighbour at least
// minSeparation from the next: an angle below it is drawn as minSeparation, the others as they
// are. Lines that coincide keep the order true, grid, magnetic (clockwise).
DrawnNorths DrawnDirections(const NorthAngles& angles, double minSeparation = kMinDrawnSeparation);

// An angle rounded to the minute with its sense: "12°14′ E", "0°41′ W"; "0°00′" when it rounds
// to nothing.
std::string DegreesMinutes(double degrees);

// A yearly change rounded to a tenth of a minute with its sense: "7.4′ E", "1°02.5′ W", "0.0′".
std::string MinutesPerYear(double degreesPerYear);

// What a diagram is drawn for.
struct DiagramInput {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double height = 0;     // metres above height_ref
  HeightRef height_ref = HeightRef::kMeanSeaLevel;
  std::string date;             // "2026-01-15" or "decimal year 2026.5"
  double declination = 0;       // degrees
  double declination_rate = 0;  // degrees a year
  GridNorth grid;
  ModelInfo model;
  std::string version;  // Kelvor's
};

// Everything a diagram shows.
struct Diagram {
  NorthAngles angles;
  DrawnNorths drawn;
  // The labels of the three angles: "Declination 12°14′ E", "Grid convergence 0°41′ W",
  // "Grid-magnetic angle 12°55′ E".
  std::string declination_label;
  std::string convergence_label;
  std::string grid_magnetic_label;
  // The notes under the drawing, one a line: the point, the date and yearly change, the grid,
  // the model, and "Angles exaggerated for clarity" when they are.
  std::vector<std::string> notes;
};

Diagram MakeDiagram(const DiagramInput& input);

}  // namespace kelvor::cli
