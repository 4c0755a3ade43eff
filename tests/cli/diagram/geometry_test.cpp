// The declination diagram's numbers and words: which grid north a point gets and the sense of its
// convergence, the widening of angles too small to draw, and the labels in degrees and minutes.
#include "diagram/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cli_test_support.h"
#include "core/point.h"
#include "field_support.h"

namespace kelvor::cli {
namespace {

std::unique_ptr<ModelSet> Open() {
  return test::OpenModels();
}

// The diagram of a point as the command builds it, with ComputePoint's result beside it.
struct Drawn {
  PointResult field;
  Diagram diagram;
};

Drawn DiagramAt(ModelSet& calculator, double lat, double lon,
                std::optional<double> convergence = std::nullopt) {
  Drawn drawn;
  drawn.field = test::ComputeWith(calculator, {lat, lon, 0, HeightRef::kMeanSeaLevel, 2012.5});
  EXPECT_TRUE(drawn.field.ok) << drawn.field.error;
  DiagramInput input;
  input.latitude = lat;
  input.longitude = lon;
  input.declination = drawn.field.elements.declination;
  input.grid = ChooseGridNorth(drawn.field.grid, lon, convergence);
  drawn.diagram = MakeDiagram(input);
  return drawn;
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
    const GridNorth grid = ChooseGridNorth(d.field.grid, c.lon, std::nullopt);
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

// Beyond 55 degrees the grid is the polar one ComputePoint measures the grid variation against:
// grid north along the Greenwich meridian, the convergence the longitude (north) or its negative
// (south). A convergence the user gives replaces any grid's.
TEST(DiagramGeometry, polar_and_given_grids) {
  auto calculator = Open();
  ASSERT_TRUE(calculator);
  struct Case {
    double lat, lon;
    std::optional<double> given;
    GridKind kind;
    double convergence;
  };
  const Case kCases[] = {
      {75, 40, std::nullopt, GridKind::kPolarNorth, 40},
      {80, 240, std::nullopt, GridKind::kPolarNorth, -120},
      {-70, -100, std::nullopt, GridKind::kPolarSouth, 100},
      {-55, 30, std::nullopt, GridKind::kPolarSouth, -30},
      {45.5, 10.5, -2.25, GridKind::kGiven, -2.25},
      {75, 40, 1.5, GridKind::kGiven, 1.5},
      {10, 10, 180, GridKind::kGiven, -180},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
    const Drawn d = DiagramAt(*calculator, c.lat, c.lon, c.given);
    const GridNorth grid = ChooseGridNorth(d.field.grid, c.lon, c.given);
    EXPECT_EQ(grid.kind, c.kind);
    EXPECT_DOUBLE_EQ(grid.convergence, c.convergence);
    EXPECT_DOUBLE_EQ(d.diagram.angles.convergence, c.convergence);
    if (!c.given)
      EXPECT_NEAR(d.diagram.angles.grid_magnetic, d.field.elements.grid_variation, 1e-9);
    else
      EXPECT_NEAR(d.diagram.angles.grid_magnetic,
                  WrapAngle(d.field.elements.declination - *c.given), 1e-9);
  }
  EXPECT_EQ(DiagramAt(*calculator, 75, 40).diagram.notes[2],
            "Grid north: polar grid along the Greenwich meridian (convergence = longitude)");
  EXPECT_EQ(DiagramAt(*calculator, 45, 10, 1.0).diagram.notes[2],
            "Grid north: the map grid's convergence, as given");
}

// The drawn separation between two lines, degrees in [0, 360).
double Apart(double a, double b) {
  const double d = std::fmod(b - a, 360);
  return d < 0 ? d + 360 : d;
}

// Lines closer than the least separation are drawn that far apart, in the same order round the
// circle; wider angles are drawn as they are.
TEST(DiagramGeometry, angles_too_small_to_draw_are_widened_in_their_order) {
  struct Case {
    double declination, convergence;
    double grid, magnetic;  // drawn
    bool exaggerated;
  };
  const Case kCases[] = {
      {20, -10, -10, 20, false},  // wide apart: as they are
      {0.3, 0.1, 8, 16, true},    // true, grid, magnetic nearly one line, clockwise
      {-0.2, 0.4, 8, -8, true},   // magnetic west, grid east
      {0, 0, 8, 16, true},        // coinciding: true, grid, magnetic
      {30, 2, 8, 36, true},       // only the small angle is widened
      {-12, -4, -8, -16, true},   // grid-magnetic 8 exactly, true-grid 4
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.declination) + ", " + std::to_string(c.convergence));
    const DrawnNorths drawn = DrawnDirections(AnglesOf(c.declination, c.convergence));
    EXPECT_EQ(drawn.true_north, 0);
    EXPECT_NEAR(drawn.grid, c.grid, 1e-9);
    EXPECT_NEAR(drawn.magnetic, c.magnetic, 1e-9);
    EXPECT_EQ(drawn.exaggerated, c.exaggerated);
  }
  // Across +-180: magnetic 179 E and grid 179 W are 2 degrees apart the short way.
  const DrawnNorths drawn = DrawnDirections(AnglesOf(179, -179));
  EXPECT_TRUE(drawn.exaggerated);
  EXPECT_NEAR(Apart(drawn.magnetic, drawn.grid), kMinDrawnSeparation, 1e-9);
  EXPECT_NEAR(Apart(drawn.grid, drawn.true_north), 179, 1e-9);
}

TEST(DiagramGeometry, the_note_says_when_angles_are_exaggerated) {
  DiagramInput input;
  input.declination = 0.5;
  input.grid.convergence = 0.2;
  Diagram diagram = MakeDiagram(input);
  EXPECT_EQ(diagram.notes.back(), "Angles exaggerated for clarity");
  input.declination = 15;
  input.grid.convergence = -10;
  diagram = MakeDiagram(input);
  EXPECT_NE(diagram.notes.back(), "Angles exaggerated for clarity");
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
      "Angles exaggerated for clarity",  // 1 degree 30 between true and grid north
  };
  EXPECT_EQ(diagram.notes, notes);
}

}  // namespace
}  // namespace kelvor::cli
