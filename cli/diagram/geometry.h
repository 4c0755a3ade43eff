// The declination diagram of a map's margin as numbers and words: the three norths of a point
// (true, grid and magnetic), the angles between them, the directions the lines are drawn in (an
// angle too small to show is widened, as printed maps do) and every text the diagram carries. No
// drawing here: diagram/draw.h draws what this computes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/point.h"
#include "wmm_calculator.h"

namespace kelvor::cli {

// Where a diagram's grid north comes from.
enum class GridKind { kUtm, kPolarNorth, kPolarSouth, kGiven };

struct GridNorth {
  GridKind kind = GridKind::kUtm;
  int zone = 0;            // kUtm: 1..60
  char hemisphere = 'N';   // kUtm
  double convergence = 0;  // degrees, grid north east of true north positive, [-180, 180)
};

// The grid a diagram is asked to be drawn against.
struct GridChoice {
  enum class Kind {
    kDefault,  // the grid of the topographic maps at the point: kUtm, kPolar beyond it
    kUtm,      // the point's UTM zone, the Norway and Svalbard zones included
    kUtmZone,  // UTM zone `zone`, for a sheet whose grid reaches beyond its zone
    kPolar,    // the polar stereographic grid of the point's hemisphere
    kGiven,    // the map grid's convergence, `convergence`
  } kind = Kind::kDefault;
  int zone = 0;            // kUtmZone: 1..60
  double convergence = 0;  // kGiven: degrees, east positive
};

// The latitudes, degrees, between which the default grid is the point's UTM zone; beyond them
// topographic maps use the polar stereographic grids.
inline constexpr double kUtmSouthLimit = -80;
inline constexpr double kUtmNorthLimit = 84;
// A named UTM zone is used within this many degrees of longitude of its central meridian: the
// zone and its neighbours, the widened Norway and Svalbard zones with them.
inline constexpr double kUtmZoneReach = 15;

// "utm", "utm:ZONE" (1..60) or "polar" (any case) as a GridChoice; false with a message
// otherwise.
bool ParseGridChoice(const std::string& text, GridChoice& choice, std::string& error);

// The grid north of a point (degrees) for choice: the UTM zone's convergence of meridians from
// geodesy's Transverse Mercator projection; for the polar grids, whose grid north runs along the
// Greenwich meridian, the longitude east of true north in the north and west of it in the south
// (the longitude taken into [-180, 180)). False with a message when the point has no such grid:
// a UTM zone asked for beyond 80.5 S to 84.5 N (the zones' overlap with the polar grids), a
// named zone more than kUtmZoneReach from its meridian.
bool ChooseGridNorth(CWMMCalculator& geodesy, const GridChoice& choice, double latitude,
                     double longitude, GridNorth& north, std::string& error);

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
//
// An angle between neighbouring lines below minSeparation is too small to draw and is drawn as
// minSeparation; every other angle is drawn true where that leaves room. When it does not, the
// declination is drawn true first (it is what the diagram is for) as long as it is not too small
// itself: magnetic north stays where it is and grid north moves. Between true and magnetic north,
// grid north is drawn minSeparation from the line it is too close to, or halfway between them
// when the declination is less than two separations.
struct DrawnNorths {
  double true_north = 0;
  double grid = 0;
  double magnetic = 0;
  // Which angles are drawn other than they are (the note says so); exaggerated when any is.
  bool declination_to_scale = true;
  bool convergence_to_scale = true;
  bool grid_magnetic_to_scale = true;
  bool exaggerated = false;
};

// The lines in the order the angles put them round the circle, as above. Lines that coincide
// keep the order true, grid, magnetic (clockwise).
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
  // nT: below kCompassCautionNt a compass is unreliable and the diagram says so; MakeDiagram is
  // not given a point below kCompassUnreliableNt (the command refuses it).
  double horizontal_intensity = kCompassCautionNt;
  GridNorth grid;
  // The map grid's name for the note ("British National Grid"); empty: the note names grid.
  std::string grid_name;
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
  // the model, the compass caution where the horizontal field is weak, and the angles not drawn
  // to scale when there are any.
  std::vector<std::string> notes;
};

Diagram MakeDiagram(const DiagramInput& input);

}  // namespace kelvor::cli
