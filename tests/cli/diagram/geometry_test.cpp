// The declination diagram's numbers and words: which grid north a point gets and the sense of its
// convergence, the widening of angles too small to draw, and the labels in degrees and minutes.
#include "diagram/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli_test_support.h"
#include "core/library.h"
#include "field_support.h"
#include "geomag/point.h"

namespace kelvor::cli {
namespace {

std::unique_ptr<FieldSession> Open() {
  return test::OpenModels();
}

// The diagram of a point as the command builds it, with ComputePoint's result beside it.
struct Drawn {
  PointResult field;
  Diagram diagram;
};

// The grid north of a point for choice; an empty kind when there is none.
struct Chosen {
  bool ok = false;
  GridNorth north;
  std::string error;
};
Chosen GridAt(double lat, double lon, GridChoice choice = {}) {
  CWMMCalculator geodesy("", CWMMCalculator::WithoutDataFiles{});
  Chosen chosen;
  chosen.ok = ChooseGridNorth(geodesy, choice, lat, lon, chosen.north, chosen.error);
  return chosen;
}

Drawn DiagramAt(FieldSession& calculator, double lat, double lon, GridChoice choice = {}) {
  Drawn drawn;
  drawn.field = test::ComputeWith(calculator, {lat, lon, 0, HeightRef::kMeanSeaLevel, 2012.5});
  EXPECT_TRUE(drawn.field.ok) << drawn.field.error;
  DiagramInput input;
  input.latitude = lat;
  input.longitude = lon;
  input.declination = drawn.field.elements.declination;
  const Chosen grid = GridAt(lat, lon, choice);
  EXPECT_TRUE(grid.ok) << grid.error;
  input.grid = grid.north;
  drawn.diagram = MakeDiagram(input);
  return drawn;
}

// The convergence of meridians on the sphere, atan(tan(lambda - lambda0) sin(phi)), degrees:
// within a UTM zone it differs from the ellipsoid's by less than 0.01 degree.
double SphericalConvergence(double lat, double lon, double centralMeridian) {
  const double degree = std::acos(-1.0) / 180;
  return std::atan(std::tan((lon - centralMeridian) * degree) * std::sin(lat * degree)) / degree;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// East of its zone's central meridian grid north lies east of true north in the northern
// hemisphere and west of it in the southern; west of the meridian the other way round. Whatever
// the grid, the grid-magnetic angle is the grid variation `field` reports.
TEST(DiagramGeometry, convergence_has_the_sense_of_the_side_of_the_central_meridian) {
  auto calculator = Open();
  ASSERT_TRUE(calculator);
  struct Case {
    double lat, lon;
    int zone;
    char hemisphere;
    const char* sense;
  };
  const Case kCases[] = {
      {45.5, 10.5, 32, 'N', " E"},                                 // zone 32 is centred on 9 E
      {45.5, 13.0, 33, 'N', " W"},                                 // zone 33 on 15 E
      {-33.9, 22.0, 34, 'S', " W"},                                // zone 34 on 21 E
      {-33.9, 18.4, 34, 'S', " E"}, {40.0, 240.5, 11, 'N', " W"},  // -119.5, zone 11 on 117 W
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
    const Drawn d = DiagramAt(*calculator, c.lat, c.lon);
    const GridNorth grid = GridAt(c.lat, c.lon).north;
    EXPECT_EQ(grid.kind, GridKind::kUtm);
    EXPECT_EQ(grid.zone, c.zone);
    EXPECT_EQ(grid.hemisphere, c.hemisphere);
    EXPECT_EQ(grid.convergence, d.field.grid.convergence);
    EXPECT_TRUE(EndsWith(d.diagram.convergence_label, c.sense)) << d.diagram.convergence_label;
    EXPECT_NEAR(d.diagram.angles.grid_magnetic, d.field.elements.grid_variation, 1e-12);
    EXPECT_EQ(d.diagram.angles.declination, d.field.elements.declination);
    EXPECT_EQ(d.diagram.notes[2], "Grid north: UTM zone " + std::to_string(c.zone) + c.hemisphere);
  }
}

// The default grid is the point's UTM zone from 80 S to 84 N, the Norway and Svalbard zones
// included, and the polar stereographic grid beyond, whose grid north runs along the Greenwich
// meridian: the convergence is the longitude (north) or its negative (south). --grid names
// another; a convergence the user gives replaces any grid's.
TEST(DiagramGeometry, grid_of_the_maps_at_the_point_or_as_named) {
  using K = GridChoice::Kind;
  struct Case {
    double lat, lon;
    GridChoice choice;
    GridKind kind;
    int zone;
    double meridian;     // kUtm: the zone's, for the spherical convergence
    double convergence;  // the others
  };
  const Case kCases[] = {
      {59.91, 10.75, {}, GridKind::kUtm, 32, 9, 0},      // Oslo: zone 32, not the polar grid
      {60, 5, {}, GridKind::kUtm, 32, 9, 0},             // Norway's widened 32, not 31
      {75, 10, {}, GridKind::kUtm, 33, 15, 0},           // Svalbard's 33, not 32
      {64.84, -147.72, {}, GridKind::kUtm, 6, -147, 0},  // Fairbanks
      {84, 40, {}, GridKind::kUtm, 37, 39, 0},           // the northern limit is UTM's
      {84.01, 40, {}, GridKind::kPolarNorth, 0, 0, 40},
      {-80, -100, {}, GridKind::kUtm, 14, -99, 0},  // the southern limit
      {-80.01, -100, {}, GridKind::kPolarSouth, 0, 0, 100},
      {88, 240, {}, GridKind::kPolarNorth, 0, 0, -120},
      {59.91, 10.75, {K::kUtm, 0, 0}, GridKind::kUtm, 32, 9, 0},
      {84.5, 40, {K::kUtm, 0, 0}, GridKind::kUtm, 37, 39, 0},  // the zones' overlap
      {59.91, 10.75, {K::kUtmZone, 33, 0}, GridKind::kUtm, 33, 15, 0},
      {45.5, 357, {K::kUtmZone, 31, 0}, GridKind::kUtm, 31, 3, 0},  // 3 W in zone 31
      {-33.9, 18.4, {K::kUtmZone, 33, 0}, GridKind::kUtm, 33, 15, 0},
      {59.91, 10.75, {K::kPolar, 0, 0}, GridKind::kPolarNorth, 0, 0, 10.75},
      {-45, 30, {K::kPolar, 0, 0}, GridKind::kPolarSouth, 0, 0, -30},
      {45.5, 10.5, {K::kGiven, 0, -2.25}, GridKind::kGiven, 0, 0, -2.25},
      {88, 40, {K::kGiven, 0, 180}, GridKind::kGiven, 0, 0, -180},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
    const Chosen chosen = GridAt(c.lat, c.lon, c.choice);
    ASSERT_TRUE(chosen.ok) << chosen.error;
    EXPECT_EQ(chosen.north.kind, c.kind);
    if (c.kind == GridKind::kUtm) {
      EXPECT_EQ(chosen.north.zone, c.zone);
      EXPECT_EQ(chosen.north.hemisphere, c.lat < 0 ? 'S' : 'N');
      const double lon = c.lon > 180 ? c.lon - 360 : c.lon;
      EXPECT_NEAR(chosen.north.convergence, SphericalConvergence(c.lat, lon, c.meridian), 0.01);
    } else {
      EXPECT_DOUBLE_EQ(chosen.north.convergence, c.convergence);
    }
  }
  // What the notes say the grid is.
  EXPECT_EQ(GridAt(59.91, 10.75).north.zone, 32);
  struct Note {
    double lat;
    GridChoice choice;
    const char* text;
  };
  const Note kNotes[] = {
      {59.91, {}, "Grid north: UTM zone 32N"},
      {86,
       {},
       "Grid north: north polar stereographic grid, along the Greenwich meridian (convergence = "
       "longitude)"},
      {-86,
       {},
       "Grid north: south polar stereographic grid, along the Greenwich meridian (convergence = "
       "-longitude)"},
      {45, {K::kGiven, 0, 1}, "Grid north: the map grid's convergence, as given"},
  };
  for (const Note& n : kNotes) {
    DiagramInput input;
    input.latitude = n.lat;
    input.longitude = 10.75;
    input.grid = GridAt(n.lat, 10.75, n.choice).north;
    EXPECT_EQ(MakeDiagram(input).notes[2], n.text);
  }
}

// A point with no grid of the kind asked for gets a message, not a number.
TEST(DiagramGeometry, no_grid_where_the_named_one_does_not_reach) {
  using K = GridChoice::Kind;
  struct Case {
    double lat, lon;
    GridChoice choice;
    const char* error;
  };
  const Case kCases[] = {
      {84.51, 40, {K::kUtm, 0, 0}, "latitude 84.51 has no UTM grid"},
      {-81, 40, {K::kUtmZone, 37, 0}, "latitude -81 has no UTM grid"},
      {59.91,
       40,
       {K::kUtmZone, 33, 0},
       "UTM zone 33's grid does not reach longitude 40: it is used within 15 degrees of its "
       "central meridian 15"},
      {10, -179, {K::kUtmZone, 30, 0}, "UTM zone 30's grid does not reach longitude -179"},
  };
  for (const Case& c : kCases) {
    const Chosen chosen = GridAt(c.lat, c.lon, c.choice);
    EXPECT_FALSE(chosen.ok);
    EXPECT_NE(chosen.error.find(c.error), std::string::npos) << chosen.error;
  }
}

TEST(DiagramGeometry, grid_names) {
  using K = GridChoice::Kind;
  const struct {
    const char* text;
    K kind;
    int zone;
  } kGood[] = {{"utm", K::kUtm, 0},       {"UTM", K::kUtm, 0},         {"utm:32", K::kUtmZone, 32},
               {"utm:1", K::kUtmZone, 1}, {"Utm:60", K::kUtmZone, 60}, {"polar", K::kPolar, 0}};
  for (const auto& g : kGood) {
    GridChoice choice;
    std::string error;
    ASSERT_TRUE(ParseGridChoice(g.text, choice, error)) << g.text << ": " << error;
    EXPECT_EQ(choice.kind, g.kind) << g.text;
    EXPECT_EQ(choice.zone, g.zone) << g.text;
  }
  for (const char* bad : {"", "utm:", "utm:0", "utm:61", "utm:3x", "utm:+3", "utm:32N", "utm32",
                          "mercator", "polar:n"}) {
    GridChoice choice;
    std::string error;
    EXPECT_FALSE(ParseGridChoice(bad, choice, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// The drawn separation between two lines, degrees in [0, 360).
double Apart(double a, double b) {
  const double d = std::fmod(b - a, 360);
  return d < 0 ? d + 360 : d;
}

// An angle between neighbouring lines below the least separation is drawn that wide, in the same
// order round the circle; the declination stays true when it is not too small itself, grid north
// moving alone (to the separation from the line it is too close to, or halfway when the
// declination is below two separations); wider angles are drawn as they are. Each angle drawn
// otherwise is marked so.
TEST(DiagramGeometry, only_what_is_too_small_is_widened_and_the_declination_stays_true) {
  struct Case {
    double declination, convergence;
    double grid, magnetic;  // drawn
    bool declinationTrue, convergenceTrue, gridMagneticTrue;
  };
  const Case kCases[] = {
      {20, -10, -10, 20, true, true, true},                // wide apart: as they are
      {14.97, 0.5, 7.485, 14.97, true, false, false},      // Seattle: grid north halfway
      {-13.95, -1.4, -6.975, -13.95, true, false, false},  // Boston
      {30, 2, 8, 30, true, false, false},       // grid north 8 from true, magnetic where it is
      {30, 29, 22, 30, true, false, false},     // grid north 8 from magnetic
      {-12, -4, -6, -12, true, false, false},   // below two separations: halfway
      {0.3, 0.1, 8, 16, false, false, false},   // true, grid, magnetic nearly one line, clockwise
      {-0.2, 0.4, 8, -8, false, false, false},  // magnetic west, grid east
      {0, 0, 8, 16, false, false, false},       // coinciding: true, grid, magnetic
      {5, 30, 33, 8, false, false, true},       // declination too small: magnetic moves
      {35, 40, 43, 35, true, false, false},     // grid-magnetic too small: grid north moves
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.declination) + ", " + std::to_string(c.convergence));
    const NorthAngles angles = AnglesOf(c.declination, c.convergence);
    const DrawnNorths drawn = DrawnDirections(angles);
    EXPECT_EQ(drawn.true_north, 0);
    EXPECT_NEAR(drawn.grid, c.grid, 1e-9);
    EXPECT_NEAR(drawn.magnetic, c.magnetic, 1e-9);
    EXPECT_EQ(drawn.declination_to_scale, c.declinationTrue);
    EXPECT_EQ(drawn.convergence_to_scale, c.convergenceTrue);
    EXPECT_EQ(drawn.grid_magnetic_to_scale, c.gridMagneticTrue);
    EXPECT_EQ(drawn.exaggerated, !(c.declinationTrue && c.convergenceTrue && c.gridMagneticTrue));
    // Every angle drawn true is its value; none is drawn below half the separation.
    if (c.declinationTrue) {
      EXPECT_NEAR(drawn.magnetic, angles.declination, 1e-9);
    }
    if (c.gridMagneticTrue) {
      EXPECT_NEAR(drawn.magnetic - drawn.grid, angles.grid_magnetic, 1e-9);
    }
    EXPECT_GE(std::fabs(drawn.grid), kMinDrawnSeparation / 2);
    EXPECT_GE(std::fabs(drawn.magnetic - drawn.grid), kMinDrawnSeparation / 2);
  }
  // Across +-180: magnetic 179 E and grid 179 W are 2 degrees apart the short way; the
  // declination is drawn true across the open side.
  const DrawnNorths drawn = DrawnDirections(AnglesOf(179, -179));
  EXPECT_TRUE(drawn.exaggerated);
  EXPECT_TRUE(drawn.declination_to_scale);
  EXPECT_NEAR(Apart(drawn.magnetic, drawn.grid), kMinDrawnSeparation, 1e-9);
  EXPECT_NEAR(Apart(drawn.true_north, drawn.magnetic), 179, 1e-9);
}

TEST(DiagramGeometry, the_notes_say_which_angles_are_not_to_scale_and_when_to_doubt_a_compass) {
  struct Case {
    double declination, convergence, horizontal;
    std::vector<std::string> last;  // the notes after the model's
  };
  const Case kCases[] = {
      {15, -10, 20000, {}},
      {14.97, 0.5, 20000, {"Not to scale, for clarity: grid convergence and grid-magnetic angle"}},
      {5, 30, 20000, {"Not to scale, for clarity: declination and grid convergence"}},
      {0.5,
       0.2,
       20000,
       {"Not to scale, for clarity: declination, grid convergence and grid-magnetic angle"}},
      {15,
       -10,
       4419.84,
       {"Compass caution: horizontal intensity 4419.8 nT is below 6000 nT; a compass may not "
        "point to magnetic north"}},
      {15, -10, 6000, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.declination) + ", " + std::to_string(c.convergence));
    DiagramInput input;
    input.declination = c.declination;
    input.grid.convergence = c.convergence;
    input.horizontal_intensity = c.horizontal;
    const Diagram diagram = MakeDiagram(input);
    ASSERT_GE(diagram.notes.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(diagram.notes.begin() + 4, diagram.notes.end()), c.last);
  }
  // A rate that is not a number is left out, not printed as one.
  DiagramInput input;
  input.date = "2026-01-15";
  input.declination_rate = std::nan("");
  EXPECT_EQ(MakeDiagram(input).notes[1], "Magnetic north on 2026-01-15");
  input.declination_rate = -0.12;
  EXPECT_EQ(MakeDiagram(input).notes[1],
            "Magnetic north on 2026-01-15; the declination changes by 7.2\u2032 W a year");
}

TEST(DiagramLabels, angles_in_degrees_and_minutes_with_their_sense) {
  struct Case {
    double degrees;
    const char* text;
  };
  const Case kAngles[] = {
      {12.2333333, "12\u00b014\u2032 E"}, {-0.6833333, "0\u00b041\u2032 W"},
      {0.0083, "0\u00b000\u2032"},        {-0.0083, "0\u00b000\u2032"},
      {0.9999, "1\u00b000\u2032 E"},      {-179.99, "179\u00b059\u2032 W"},
  };
  for (const Case& c : kAngles) EXPECT_EQ(DegreesMinutes(c.degrees), c.text) << c.degrees;
  const Case kRates[] = {
      {0.1233333, "7.4\u2032 E"},
      {-1.0416667, "1\u00b002.5\u2032 W"},
      {0.0008, "0.0\u2032"},
      {-0.9999, "1\u00b000.0\u2032 W"},
  };
  for (const Case& c : kRates) EXPECT_EQ(MinutesPerYear(c.degrees), c.text) << c.degrees;

  DiagramInput input;
  input.latitude = 45.5;
  input.longitude = -7.25;
  input.height = 120;
  input.date = "2026-01-15";
  input.declination = 3.25;
  input.declination_rate = 0.12;
  input.grid = {GridKind::kUtm, 29, 'N', -1.5};
  input.model = {"WMM-2025", 2025, 2030};
  input.version = "1.0.0";
  const Diagram diagram = MakeDiagram(input);
  EXPECT_EQ(diagram.declination_label, "Declination 3\u00b015\u2032 E");
  EXPECT_EQ(diagram.convergence_label, "Grid convergence 1\u00b030\u2032 W");
  EXPECT_EQ(diagram.grid_magnetic_label, "Grid-magnetic angle 4\u00b045\u2032 E");
  const std::vector<std::string> notes = {
      "45\u00b030'00.0\" N, 7\u00b015'00.0\" W, 120 m above mean sea level",
      "Magnetic north on 2026-01-15; the declination changes by 7.2\u2032 E a year",
      "Grid north: UTM zone 29N",
      "Model WMM-2025 (epoch 2025.0), Kelvor 1.0.0",
      // 1 degree 30 between true and grid north, 3 degrees 15 between true and magnetic
      "Not to scale, for clarity: declination, grid convergence and grid-magnetic angle",
  };
  EXPECT_EQ(diagram.notes, notes);
}

}  // namespace
}  // namespace kelvor::cli
