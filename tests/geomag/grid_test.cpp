// The public grid: its nodes are single points to the bit, its rows come in order, and it
// refuses what is not a grid.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "kelvor/grid.h"

namespace {

using namespace kelvor::geomag;

// Checks that ComputeGrid delivers its rows in order to a callback, with node values identical to
// those of Calculator, and that it stops or refuses with the right kind of error. Alps builds a
// small valid request that the tests adjust, either to vary the height reference or to break one
// property at a time. The callback's return value controls the run: true continues and false
// cancels it.
std::shared_ptr<const Catalogue> TestCatalogue() {
  static const auto catalogue = Catalogue::Open(KELVOR_TEST_DATA_DIR);
  return catalogue;
}

GridRequest Alps() {
  GridRequest r;
  r.west_deg = 5;
  // From 5 to 15 by 0.5 gives 21 columns and from 44 to 48 gives 9 rows, both edges included.
  r.east_deg = 15;
  r.south_deg = 44;
  r.north_deg = 48;
  r.step_deg = 0.5;
  r.decimal_year = 2026.25;
  // This order is the layout of a row: node i has its declination at 3i, the intensity rate at 3i
  // + 1 and the uncertainty at 3i + 2.
  r.quantities = {Quantity::kDeclination, Quantity::kTotalIntensityRate,
                  Quantity::kDeclinationUncertainty};
  return r;
}

TEST(ComputeGrid, gives_every_node_as_a_single_point_in_row_order) {
  for (const HeightReference ref : {HeightReference::kMeanSeaLevel, HeightReference::kEllipsoid}) {
    GridRequest request = Alps();
    request.height_reference = ref;
    request.height_m = 1500;
    request.threads = 3;
    Calculator calculator(TestCatalogue());
    // The callback changes this counter and uses the calculator without a lock, so it relies on
    // rows arriving one at a time even with 3 threads.
    int expectedRow = 0;
    const GridSummary summary = ComputeGrid(TestCatalogue(), request, [&](const GridRow& row) {
      EXPECT_EQ(row.row, expectedRow++);
      // Rows run from north to south: row 0 is at 48 and row 8 at 48 - 4 = 44. Multiples of 0.5
      // are exact in binary, so equality is fair here.
      EXPECT_EQ(row.latitude_deg, 48 - 0.5 * row.row);
      EXPECT_EQ(row.values.size(), row.longitude_deg.size() * 3);
      for (std::size_t i = 0; i < row.longitude_deg.size(); i += 5) {
        const FieldResult r =
            calculator.Compute({row.latitude_deg, row.longitude_deg[i], 1500, ref}, 2026.25);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(row.values[i * 3]),
                  std::bit_cast<std::uint64_t>(r.values.declination_deg));
        EXPECT_EQ(row.values[i * 3 + 1], r.values.total_intensity_rate_nT_per_yr);
        EXPECT_EQ(row.values[i * 3 + 2], r.uncertainty->declination_deg);
      }
      return true;
    });
    EXPECT_EQ(expectedRow, 9);
    EXPECT_EQ(summary.rows, 9);
    EXPECT_EQ(summary.columns, 21);
    EXPECT_EQ(summary.model.key, "WMM2025");
    EXPECT_TRUE(summary.warnings.empty());
  }
}

TEST(ComputeGrid, counts_the_weak_field_and_stops_when_asked) {
  GridRequest arctic;
  arctic.west_deg = -180;
  arctic.east_deg = 180;
  arctic.south_deg = 70;
  arctic.north_deg = 90;
  arctic.step_deg = 2;
  arctic.decimal_year = 2026;
  const GridSummary summary =
      ComputeGrid(TestCatalogue(), arctic, [](const GridRow&) { return true; });
  EXPECT_GT(summary.unreliable_nodes, 0u);
  ASSERT_EQ(summary.warnings.size(), 1u);
  EXPECT_EQ(summary.warnings[0].rfind("weak horizontal field at ", 0), 0u);
  int rows = 0;
  try {
    // Returns true for rows 1 and 2 and false for the third, well before the 11 rows of this grid
    // (70 to 90 by 2) are done.
    ComputeGrid(TestCatalogue(), arctic, [&](const GridRow&) { return ++rows < 3; });
    ADD_FAILURE() << "not stopped";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kCancelled);
  }
  EXPECT_EQ(rows, 3);
}

TEST(ComputeGrid, refuses_what_is_not_a_grid) {
  struct Case {
    const char* what;
    void (*change)(GridRequest&);
    ErrorKind kind;
  };
  // Each case changes one field of a valid request, so the refusal can be put down to that field.
  // A step of 1e-5 over 10 degrees makes a million steps in a row, and 1950 is refused because
  // Alps asks for an uncertainty.
  const Case cases[] = {
      {"a step of 0", [](GridRequest& r) { r.step_deg = 0; }, ErrorKind::kInvalidArgument},
      {"east before west", [](GridRequest& r) { r.east_deg = 0; }, ErrorKind::kInvalidArgument},
      {"a latitude past the pole", [](GridRequest& r) { r.north_deg = 91; },
       ErrorKind::kInvalidArgument},
      {"a row too long", [](GridRequest& r) { r.step_deg = 1e-5; }, ErrorKind::kInvalidArgument},
      {"the geoid height", [](GridRequest& r) { r.quantities = {Quantity::kGeoidHeight}; },
       ErrorKind::kInvalidArgument},
      {"IGRF's uncertainty", [](GridRequest& r) { r.decimal_year = 1950; },
       ErrorKind::kInvalidArgument},
      {"a date before 1900", [](GridRequest& r) { r.decimal_year = 1850; }, ErrorKind::kOutOfRange},
  };
  for (const Case& c : cases) {
    GridRequest request = Alps();
    c.change(request);
    try {
      ComputeGrid(TestCatalogue(), request, [](const GridRow&) { return true; });
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
