// kelvor-cli grid: the region and step a user types, the nodes they give, the computation on many
// threads (every node equal to the single-point result, rows in order), and the command's output,
// warnings and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "cli_test_support.h"
#include "core/library.h"
#include "field_support.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "run/grid.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;
using test::Lines;
using test::RunCli;

TEST(ParseRegion, reads_west_east_south_north_in_any_coordinate_form) {
  struct Case {
    const char* text;
    Region want;
  };
  // The bounds are compared exactly, which works because whole and half degrees are exact in
  // binary. W and S turn into negative numbers, so 10W is -10 and 1S is -1, while an east bound of
  // 200 is kept as given and not wrapped to -160.
  const Case kCases[] = {
      {"73/135/18/54", {73, 135, 18, 54}},       {"-10.5/20/-35/-20", {-10.5, 20, -35, -20}},
      {"73E/135E/18N/54N", {73, 135, 18, 54}},   {"10W/5E/1S/1N", {-10, 5, -1, 1}},
      {"170/200/-10/10", {170, 200, -10, 10}},  // across the antimeridian, east given past 180
      {"-180/180/-90/90", {-180, 180, -90, 90}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const RegionResult r = ParseRegion(c.text);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.region.west, c.want.west);
    EXPECT_EQ(r.region.east, c.want.east);
    EXPECT_EQ(r.region.south, c.want.south);
    EXPECT_EQ(r.region.north, c.want.north);
  }
}

// The malformed flag separates text that does not read as four bounds from bounds that read well
// but make no region. The command's exit status follows the same split: 2 for "73/135/18" and 1
// for a latitude of 99. A null error means that just the flag is checked.
TEST(ParseRegion, tells_malformed_text_from_bounds_out_of_range) {
  struct Case {
    const char* text;
    bool malformed;
    const char* error;
  };
  // Each bound of -180/360/0/10 is a valid longitude by itself, but together they span 540
  // degrees, so the span needs a check of its own. Equal west and east are refused as well as
  // reversed ones.
  const Case kCases[] = {
      {"73/135/18", true,
       "region \"73/135/18\" is not W/E/S/N (west, east, south and north in degrees, e.g. "
       "73/135/18/54)"},
      {"73/135/18/54/0", true, nullptr},
      {"73/east/18/54", true, nullptr},
      {"73/135/18N/54E", true, nullptr},  // E on a latitude
      {"73/135/18/91", false, "region: latitude 91 is outside [-90, 90]"},
      {"-181/135/18/54", false, "region: longitude -181 is outside [-180, 360]"},
      {"135/73/18/54", false, "region: west 135 is not west of east 73"},
      {"73/73/18/54", false, "region: west 73 is not west of east 73"},
      {"-180/360/0/10", false, "region: west -180 to east 360 spans more than 360 degrees"},
      {"73/135/54/18", false, "region: south 54 is not south of north 18"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const RegionResult r = ParseRegion(c.text);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.malformed, c.malformed);
    if (c.error) {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

// Node counts by hand: 62 degrees of longitude at 0.7 hold 88 whole steps (61.6 degrees); at 0.1
// exactly 620 steps, which 62 / 0.1 = 619.999... in doubles must not lose.
TEST(GridAxes, places_nodes_from_the_north_west_corner_at_the_step) {
  struct Case {
    const char* name;
    Region region;
    double step;
    bool fitted;
    int columns, rows;
    double lastLon, lastLat, lonStep, latStep;
  };
  // Without fitting the step is kept and the part steps are dropped: 36 / 0.7 = 51.4 gives 51
  // steps, 52 rows and a last latitude of 54 - 35.7 = 18.3. Fitting rounds the number of steps up
  // instead: 62 / 0.7 = 88.6 becomes 89 steps and 90 columns of 62 / 89 degrees each, a little
  // under the step asked for, so that both edges are nodes.
  const Case kCases[] = {
      {"step divides", {73, 135, 18, 54}, 0.5, false, 125, 73, 135, 18, 0.5, 0.5},
      {"last node before the edges", {73, 135, 18, 54}, 0.7, false, 89, 52, 134.6, 18.3, 0.7, 0.7},
      {"0.1 counts every step", {73, 135, 18, 54}, 0.1, false, 621, 361, 135, 18, 0.1, 0.1},
      {"step wider than the region", {0, 1, 0, 1}, 5, false, 1, 1, 0, 1, 5, 5},
      {"fitted: edges are nodes",
       {73, 135, 18, 54},
       0.7,
       true,
       90,
       53,
       135,
       18,
       62.0 / 89,
       36.0 / 52},
      {"fitted: one step at least", {0, 1, 0, 1}, 5, true, 2, 2, 1, 0, 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GridAxes axes;
    std::string error;
    ASSERT_TRUE(c.fitted ? FittedGridAxes(c.region, c.step, axes, error)
                         : GridAxesOf(c.region, c.step, axes, error))
        << error;
    EXPECT_EQ(axes.columns, c.columns);
    EXPECT_EQ(axes.rows, c.rows);
    // The first node must be the corner itself, bit for bit. The last node may differ from the
    // hand value by rounding, but the two checks against the east and south bounds have no
    // tolerance: a node outside the region by one rounding error could be a latitude below -90.
    EXPECT_EQ(axes.Longitude(0), c.region.west);
    EXPECT_EQ(axes.Latitude(0), c.region.north);
    EXPECT_NEAR(axes.Longitude(axes.columns - 1), c.lastLon, 1e-9);
    EXPECT_NEAR(axes.Latitude(axes.rows - 1), c.lastLat, 1e-9);
    EXPECT_LE(axes.Longitude(axes.columns - 1), c.region.east);
    EXPECT_GE(axes.Latitude(axes.rows - 1), c.region.south);
    // The two steps are checked apart because fitting adjusts each axis by itself, and 62 / 89 and
    // 36 / 52 are different steps.
    EXPECT_DOUBLE_EQ(axes.lon_step, c.lonStep);
    EXPECT_DOUBLE_EQ(axes.lat_step, c.latStep);
  }
}

// Cells that tile the region, each node at a cell's centre: a global grid of 1 degree has its
// nodes from 179.5 W and 89.5 N, and a raster's corner on the region's corner exactly.
TEST(GridAxes, cells_tile_the_region_with_their_centres_as_nodes) {
  struct Case {
    Region region;
    double step;
    int columns, rows;
    const char* first_lon;
    const char* first_lat;
    const char* last_lon;
    const char* last_lat;
  };
  const Case kCases[] = {
      {{-180, 180, -90, 90}, 1, 360, 180, "-179.5", "89.5", "179.5", "-89.5"},
      {{-180, 180, -90, 90}, 0.1, 3600, 1800, "-179.95", "89.95", "179.95", "-89.95"},
      {{5, 15, 44, 49}, 0.25, 40, 20, "5.125", "48.875", "14.875", "44.125"},
      // A step that does not divide the region: the cells that fit, from the north-west.
      {{0, 1, 0, 1}, 0.3, 3, 3, "0.15", "0.85", "0.75", "0.25"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Shortest(c.step));
    GridAxes axes;
    std::string error;
    ASSERT_TRUE(CellGridAxesOf(c.region, c.step, axes, error)) << error;
    EXPECT_TRUE(axes.cells);
    EXPECT_EQ(axes.columns, c.columns);
    EXPECT_EQ(axes.rows, c.rows);
    EXPECT_EQ(Shortest(axes.Longitude(0)), c.first_lon);
    EXPECT_EQ(Shortest(axes.Latitude(0)), c.first_lat);
    EXPECT_EQ(Shortest(axes.Longitude(axes.columns - 1)), c.last_lon);
    EXPECT_EQ(Shortest(axes.Latitude(axes.rows - 1)), c.last_lat);
    EXPECT_EQ(axes.WestCorner(), c.region.west);
    EXPECT_EQ(axes.NorthCorner(), c.region.north);
  }
  GridAxes axes;
  std::string error;
  EXPECT_FALSE(CellGridAxesOf({0, 1, 0, 0.5}, 1, axes, error));  // narrower than a cell
  EXPECT_NE(error.find("narrower than the step"), std::string::npos) << error;
  EXPECT_FALSE(CellGridAxesOf({0, 1, 0, 1}, 0, axes, error));
  EXPECT_EQ(error, "step 0 is not a positive number of degrees");
}

TEST(GridAxes, refuses_steps_that_give_no_grid) {
  const Region region{-180, 180, -90, 90};
  GridAxes axes;
  std::string error;
  EXPECT_FALSE(GridAxesOf(region, 0, axes, error));
  EXPECT_EQ(error, "step 0 is not a positive number of degrees");
  EXPECT_FALSE(GridAxesOf(region, -1, axes, error));
  EXPECT_FALSE(FittedGridAxes(region, std::nan(""), axes, error));
  EXPECT_FALSE(GridAxesOf(region, 1e-9, axes, error));
  EXPECT_EQ(error, "step 0.000000001 gives 360000000001 columns; at most 2147483647");
}

// A node is the decimal its row and column name: computed as origin + i * step in doubles, node
// 523 of a 0.1 grid from -180 is -127.69999999999999 and 0.3 is 0.30000000000000004. Each case
// names the decimals every node prints with at most and a node with its exact text.
TEST(GridAxes, nodes_print_as_the_decimals_they_name) {
  struct Case {
    Region region;
    double step;
    int decimals;
    int column;
    const char* longitude;
    int row;
    const char* latitude;
  };
  // A node has as many decimals as the finer of corner and step: from -127.75 at 0.5 the nodes
  // keep two, though the step has one. Row 3 from 0.03 at 0.01 must print as a plain 0, not as a
  // tiny remainder. Row 3 from 0.0001 at 0.00001 is 0.00007, whose shortest text is "7e-05".
  const Case kCases[] = {
      {{-180, -120, 40, 50}, 0.1, 1, 523, "-127.7", 7, "49.3"},
      {{0, 1, -1, 0}, 0.1, 1, 3, "0.3", 7, "-0.7"},
      {{-127.75, -120, -60.5, -50.25}, 0.5, 2, 1, "-127.25", 19, "-59.75"},
      {{10.05, 11, 0, 0.03}, 0.01, 2, 7, "10.12", 3, "0"},
      {{0, 0.001, 0, 0.0001}, 0.00001, 5, 33, "0.00033", 3, "7e-05"},
      {{-180, 180, -90, 90}, 2.5, 1, 71, "-2.5", 35, "2.5"},
      {{170, 200, -10, 10}, 0.7, 1, 42, "199.4", 13, "0.9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Shortest(c.region.west) + "/" + Shortest(c.region.north) + " at " +
                 Shortest(c.step));
    GridAxes axes;
    std::string error;
    ASSERT_TRUE(GridAxesOf(c.region, c.step, axes, error)) << error;
    EXPECT_EQ(Shortest(axes.Longitude(c.column)), c.longitude);
    EXPECT_EQ(Shortest(axes.Latitude(c.row)), c.latitude);
    // Digits after the point of the shortest form that reads back, written without exponent.
    const auto decimals = [](double value) {
      // Fixed notation is needed because the shortest text may use an exponent, and "7e-05" has no
      // point to count from. Very large or very small doubles can take more than 300 characters in
      // this form, hence the wide buffer.
      char buffer[400];
      const auto end = std::to_chars(buffer, std::end(buffer), value, std::chars_format::fixed).ptr;
      const std::string text(buffer, end);
      const auto point = text.find('.');
      return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    };
    // Walks the whole axis, since a rounding error may show at some nodes and not at the sampled
    // one. The assertions stop at the first bad node instead of printing hundreds. The tolerance
    // allows for the noise in the plain product column * step, which is the very thing the axes
    // avoid.
    for (int column = 0; column < axes.columns; ++column) {
      const double lon = axes.Longitude(column);
      ASSERT_LE(decimals(lon), c.decimals) << Shortest(lon);
      ASSERT_NEAR(lon, c.region.west + column * c.step, 1e-9);
      ASSERT_LE(lon, c.region.east);
    }
    for (int row = 0; row < axes.rows; ++row) {
      const double lat = axes.Latitude(row);
      ASSERT_LE(decimals(lat), c.decimals) << Shortest(lat);
      ASSERT_NEAR(lat, c.region.north - row * c.step, 1e-9);
      ASSERT_GE(lat, c.region.south);
    }
  }
}

// A fitted grid (a map's, whose edges are nodes) whose steps come out as decimals has the same
// nodes as the grid of that step: each the double nearest its decimal, the south edge included;
// its steps are the doubles nearest (east - west) / n, whatever the edges' sum of rounding.
TEST(GridAxes, fitted_nodes_are_the_doubles_nearest_what_they_name) {
  struct Case {
    Region region;
    double step;
  };
  const Case kCases[] = {
      {{5, 15, 45, 55}, 0.1},
      {{-10.3, -9.1, -33.7, -32.2}, 0.03},
      {{-127.75, -120, -60.5, -50.25}, 0.25},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Shortest(c.region.west) + "/" + Shortest(c.region.south));
    GridAxes fitted, stepped;
    std::string error;
    ASSERT_TRUE(FittedGridAxes(c.region, c.step, fitted, error)) << error;
    ASSERT_TRUE(GridAxesOf(c.region, c.step, stepped, error)) << error;
    ASSERT_EQ(fitted.columns, stepped.columns);
    ASSERT_EQ(fitted.rows, stepped.rows);
    for (int column = 0; column < fitted.columns; ++column)
      ASSERT_EQ(Shortest(fitted.Longitude(column)), Shortest(stepped.Longitude(column)))
          << "column " << column;
    for (int row = 0; row < fitted.rows; ++row)
      ASSERT_EQ(Shortest(fitted.Latitude(row)), Shortest(stepped.Latitude(row))) << "row " << row;
    EXPECT_EQ(fitted.Latitude(fitted.rows - 1), c.region.south);
    EXPECT_EQ(fitted.lon_step, c.step);
    EXPECT_EQ(fitted.lat_step, c.step);
  }
  // A step that is no decimal: the nearest double to 62 / 89 degrees.
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(FittedGridAxes({73, 135, 18, 54}, 0.7, axes, error)) << error;
  EXPECT_EQ(axes.lon_step, 62.0 / 89);
  EXPECT_EQ(axes.Longitude(1), (73.0 * 89 + 62) / 89);
}

TEST(RegionHoldsStep, refuses_a_side_shorter_than_the_step) {
  struct Case {
    Region region;
    double step;
    const char* error;  // nullptr: holds
  };
  const Case kCases[] = {
      {{0, 1, 0, 1}, 1, nullptr},
      {{0, 0.3, 0, 0.3}, 0.1, nullptr},  // three steps of 0.1 in 0.3, though 0.3 / 0.1 < 3
      {{0, 0.3, 0, 0.3}, 0.3, nullptr},
      {{0, 1, 0, 1}, 5, "region: west 0 to east 1 is narrower than the step 5 degrees"},
      {{10, 10.00001, 0, 1},
       0.1,
       "region: west 10 to east 10.00001 is narrower than the step 0.1 degrees"},
      {{0, 10, 5, 5.5}, 1, "region: south 5 to north 5.5 is narrower than the step 1 degrees"},
      // Numbers for people in plain decimals, never in exponent form.
      {{0, 1e-7, 5, 6},
       0.5,
       "region: west 0 to east 0.0000001 is narrower than the step 0.5 degrees"},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_EQ(RegionHoldsStep(c.region, c.step, error), c.error == nullptr);
    EXPECT_EQ(error, c.error ? c.error : "");
  }
}

// The height of 1500 and the year 2012.5 are repeated in the points that the tests below compute
// one by one, so a change here must be made there too. The height is not zero, so a grid that
// ignored it would differ from those points.
GridOptions Options(unsigned threads) {
  GridOptions options;
  options.threads = threads;
  options.defaults.decimal_year = 2012.5;
  options.defaults.height = 1500;
  return options;
}

// The two vectors run in parallel: rows[i] is the number of the row whose nodes are in nodes[i],
// in the order in which they were handed over.
struct Collected {
  GridResult result;
  std::vector<int> rows;
  std::vector<std::vector<GridNode>> nodes;
};

// Gathers a grid through the sink that takes whole rows. The sink returns true to go on, and it
// appends without a lock, so it relies on its calls not overlapping. The result is filled through
// a reference and can be read after a failure, next to the rows that came before it.
Collected Collect(const GridAxes& axes, const GridOptions& options) {
  Collected collected;
  ComputeGrid(
      axes, options,
      [&](int row, const std::vector<GridNode>& nodes) {
        collected.rows.push_back(row);
        collected.nodes.push_back(nodes);
        return true;
      },
      collected.result);
  return collected;
}

// Every node is ComputePoint's result for its point, to the bit, whatever the number of threads
// and the element; the rows arrive in order from the north. The region crosses the antimeridian
// with longitudes given past 180, which ComputePoint takes as they are.
TEST(ComputeGrid, gives_each_node_the_single_point_result_in_row_order) {
  std::string error;
  auto calculator = test::OpenModels();
  GridAxes axes;
  // 30 degrees at 7.5 are 4 steps and 5 columns, 120 degrees are 16 steps and 17 rows: few enough
  // to compute each of the 85 nodes again by itself.
  ASSERT_TRUE(GridAxesOf({170, 200, -60, 60}, 7.5, axes, error)) << error;
  ASSERT_EQ(axes.columns, 5);
  ASSERT_EQ(axes.rows, 17);

  struct Case {
    unsigned threads;
    const char* element;
  };
  const Case kCases[] = {
      {1, "declination"}, {2, "grid_variation"}, {5, "down_rate"}, {3, "total_intensity"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + c.element);
    GridOptions options = Options(c.threads);
    // The same entry serves both sides of the comparison: the grid gets it as its element, and its
    // pointer to member picks the matching value from the single-point result.
    const ElementInfo* element = FindElement(c.element);
    ASSERT_NE(element, nullptr);
    options.element = element;
    const Collected got = Collect(axes, options);
    ASSERT_TRUE(got.result.ok) << got.result.failure.message;
    EXPECT_EQ(got.result.nodes, axes.Nodes());
    EXPECT_EQ(got.result.model.name, "WMM-2010");
    EXPECT_EQ(got.result.decimal_year, 2012.5);
    ASSERT_EQ(got.rows.size(), static_cast<std::size_t>(axes.rows));
    for (int row = 0; row < axes.rows; ++row) {
      EXPECT_EQ(got.rows[static_cast<std::size_t>(row)], row);
      const auto& nodes = got.nodes[static_cast<std::size_t>(row)];
      ASSERT_EQ(nodes.size(), static_cast<std::size_t>(axes.columns));
      for (int column = 0; column < axes.columns; ++column) {
        // The point is built from the axes' own coordinates and not from origin + i * step, so
        // both computations start from the same doubles and the values can be compared without a
        // tolerance.
        const PointInput input{axes.Latitude(row), axes.Longitude(column), 1500,
                               HeightRef::kMeanSeaLevel, 2012.5};
        const PointResult want = test::ComputeWith(*calculator, input);
        ASSERT_TRUE(want.ok) << want.error;
        const GridNode& node = nodes[static_cast<std::size_t>(column)];
        EXPECT_EQ(node.value, want.elements.*(element->value))
            << input.latitude << ", " << input.longitude;
        // Horizontal intensity and geoid height come with each node whatever the element is; the
        // weak-field warning is based on the first.
        EXPECT_EQ(node.horizontal_intensity, want.elements.horizontal_intensity);
        EXPECT_EQ(node.geoid_height, want.geoid_height);
      }
    }
  }
}

// Near the north magnetic pole (2012: about 85 N, 145 W) the horizontal field is weak.
TEST(ComputeGrid, counts_weak_field_nodes_and_stops_at_the_first_under_strict) {
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(GridAxesOf({-180, 180, 60, 90}, 2, axes, error)) << error;
  const Collected lenient = Collect(axes, Options(2));
  ASSERT_TRUE(lenient.result.ok) << lenient.result.failure.message;
  // There are two bands of weak field, below 2000 nT (unreliable) and from there to 6000 nT
  // (caution). A region up to the pole has nodes in both.
  EXPECT_GT(lenient.result.unreliable, 0u);
  EXPECT_GT(lenient.result.caution, 0u);
  EXPECT_FALSE(lenient.result.validity_warning);
  const auto warnings = GridWarnings(lenient.result);
  // Many nodes are weak, but the grid as a whole gives one warning about them.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("weak horizontal field at ")) << warnings[0];

  // A different number of threads from the first run: the node that is named must be the first in
  // grid order, not the first that a worker happens to reach.
  GridOptions options = Options(3);
  options.strict = true;
  const Collected strict = Collect(axes, options);
  EXPECT_FALSE(strict.result.ok);
  // Row 0 is the geographic pole, within a few degrees of the magnetic one: its first node is
  // the first weak one.
  const double H = lenient.nodes[0][0].horizontal_intensity;
  // The expected message is built from H, so it fits either band, but it needs the first node to
  // be weak at all. Without this check a stronger field there would show up as a puzzling
  // difference in text.
  ASSERT_LT(H, 6000);
  EXPECT_EQ(strict.result.failure.message,
            std::string("latitude 90, longitude -180: ") +
                (H < 2000 ? "compass unreliable" : "compass caution") + ": horizontal intensity " +
                Fixed(H, 1) + " nT is below " + (H < 2000 ? "2000" : "6000") +
                " nT, an error under --strict");
  EXPECT_EQ(strict.result.failure.kind, FailureKind::kData);
  // The failing node is in row 0, so no row may reach the sink.
  EXPECT_TRUE(strict.rows.empty());
}

TEST(ComputeGrid, an_expired_model_under_strict_stops_before_any_row) {
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(GridAxesOf({0, 10, 0, 10}, 5, axes, error)) << error;
  GridOptions options = Options(2);
  options.defaults.decimal_year = 2016;
  options.model = test::ChoiceOf("WMM2010");
  const Collected lenient = Collect(axes, options);
  ASSERT_TRUE(lenient.result.ok) << lenient.result.failure.message;
  // The optional is dereferenced on the next line and again for the strict message, so the test
  // has to stop here if there is no warning.
  ASSERT_TRUE(lenient.result.validity_warning);
  EXPECT_EQ(*lenient.result.validity_warning,
            "decimal year 2016.000 is outside the validity of WMM-2010 (2010 to 2015)");

  options.strict = true;
  const Collected strict = Collect(axes, options);
  EXPECT_FALSE(strict.result.ok);
  // Under --strict the same text becomes the error with a suffix. The year is one for the whole
  // grid, so this can be decided before a node is computed.
  EXPECT_EQ(strict.result.failure.message,
            *lenient.result.validity_warning + ", an error under --strict");
  EXPECT_EQ(strict.result.failure.kind, FailureKind::kData);
  EXPECT_TRUE(strict.rows.empty());
}

TEST(ComputeGrid, stops_when_the_sink_fails_or_a_signal_arrives) {
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(GridAxesOf({0, 40, -40, 40}, 1, axes, error)) << error;

  GridResult result;
  // The sink accepts two rows and refuses the third. A final count of exactly 3 shows that it is
  // not called again after it has returned false, though most of the 81 rows are still to come.
  int calls = 0;
  ComputeGrid(
      axes, Options(2), [&](int, const std::vector<GridNode>&) { return ++calls < 3; }, result);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure.message, "the output could not be written");
  EXPECT_EQ(result.failure.kind, FailureKind::kOutputWrite);
  EXPECT_EQ(calls, 3);

  // The signal is set before the start, so the outcome does not depend on timing and no row is
  // expected.
  std::atomic<int> cancel{SIGINT};
  GridOptions options = Options(2);
  options.cancel = &cancel;
  const Collected cancelled = Collect(axes, options);
  EXPECT_FALSE(cancelled.result.ok);
  EXPECT_EQ(cancelled.result.failure.signal, SIGINT);
  EXPECT_EQ(cancelled.result.failure.kind, FailureKind::kInterrupted);
  EXPECT_TRUE(cancelled.rows.empty());
}

// A row of 100001 nodes comes in pieces of at most 65536, in order and covering the row, each
// node the single-point result; handed over as rows, it is the same nodes in one row.
TEST(ComputeGrid, hands_a_long_row_over_in_bounded_pieces_in_order) {
  std::string error;
  auto calculator = test::OpenModels();
  GridAxes axes;
  // South equal to north gives a single row, and 10 degrees at 0.0001 are 100000 steps, hence
  // 100001 columns, more than one piece can hold.
  ASSERT_TRUE(GridAxesOf({0, 10, 5, 5}, 0.0001, axes, error)) << error;
  ASSERT_EQ(axes.columns, 100001);
  ASSERT_EQ(axes.rows, 1);

  std::vector<GridNode> joined;
  std::vector<int> firsts;
  GridResult result;
  // A sink with four parameters receives pieces of rows instead of whole ones. Its second argument
  // is the column of the piece's first node.
  ComputeGrid(
      axes, Options(2),
      [&](int row, int first, const std::vector<GridNode>& nodes, const std::vector<double>&) {
        EXPECT_EQ(row, 0);
        // The piece must start at the number of nodes received so far. A gap, an overlap or two
        // swapped pieces would break this equality.
        EXPECT_EQ(first, static_cast<int>(joined.size()));
        EXPECT_LE(nodes.size(), 65536u);
        firsts.push_back(first);
        joined.insert(joined.end(), nodes.begin(), nodes.end());
        return true;
      },
      result);
  ASSERT_TRUE(result.ok) << result.failure.message;
  EXPECT_GT(firsts.size(), 1u);
  ASSERT_EQ(joined.size(), 100001u);
  EXPECT_EQ(result.nodes, 100001u);
  // Computing 100001 single points would be slow, so one in 997 is compared, 101 in all, spread
  // over the pieces.
  for (int column = 0; column < axes.columns; column += 997) {
    const PointResult want = test::ComputeWith(
        *calculator, {5, axes.Longitude(column), 1500, HeightRef::kMeanSeaLevel, 2012.5});
    ASSERT_TRUE(want.ok) << want.error;
    EXPECT_EQ(joined[static_cast<std::size_t>(column)].value, want.elements.declination) << column;
  }

  // The same axes with another number of threads and the sink for whole rows: the pieces have to
  // be joined before the sink sees them, so one row of full length is expected.
  const Collected rows = Collect(axes, Options(3));
  ASSERT_TRUE(rows.result.ok) << rows.result.failure.message;
  ASSERT_EQ(rows.nodes.size(), 1u);
  ASSERT_EQ(rows.nodes[0].size(), joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i)
    ASSERT_EQ(rows.nodes[0][i].value, joined[i].value) << i;
}

// Tile by tile (bands of 3 rows, pieces of 4 columns) on a grid of 10 columns and 7 rows: within
// each band the pieces of a column block come row after row, the last block and the last band
// narrower, and every node is the one row order gives it.
TEST(ComputeGrid, hands_the_nodes_over_tile_by_tile) {
  std::string error;
  GridAxes axes;
  ASSERT_TRUE(GridAxesOf({0, 9, 0, 6}, 1, axes, error)) << error;
  ASSERT_EQ(axes.columns, 10);
  ASSERT_EQ(axes.rows, 7);
  const Collected rows = Collect(axes, Options(3));
  ASSERT_TRUE(rows.result.ok) << rows.result.failure.message;

  GridOptions options = Options(3);
  options.tile_rows = 3;
  options.tile_columns = 4;
  std::vector<std::tuple<int, int, std::size_t>> order;
  GridResult result;
  ComputeGrid(
      axes, options,
      [&](int row, int first, const std::vector<GridNode>& nodes, const std::vector<double>&) {
        order.emplace_back(row, first, nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
          EXPECT_EQ(nodes[i].value, rows.nodes[row][first + i].value) << row << "," << first + i;
        return true;
      },
      result);
  ASSERT_TRUE(result.ok) << result.failure.message;
  std::vector<std::tuple<int, int, std::size_t>> want;
  for (int top = 0; top < 7; top += 3)
    for (int first = 0; first < 10; first += 4)
      for (int row = top; row < std::min(7, top + 3); ++row)
        want.emplace_back(row, first, first == 8 ? 2u : 4u);
  EXPECT_EQ(order, want);
  EXPECT_EQ(result.nodes, 70u);
}

// Formatted as text, the grid is the text of its nodes in row and column order, the same as
// formatting the pieces the node sink gets one after another, also when long rows come in
// pieces; every piece is formatted on a worker, none on the thread that writes, and the
// formatter is made knowing the model.
TEST(ComputeGrid, formats_the_pieces_on_the_workers_and_hands_their_text_over_in_order) {
  std::string error;
  GridAxes axes;
  ASSERT_TRUE(GridAxesOf({0, 10, 5, 5.0002}, 0.0001, axes, error)) << error;
  ASSERT_EQ(axes.columns, 100001);
  ASSERT_EQ(axes.rows, 3);
  const auto format = [](int row, int first, const std::vector<GridNode>& nodes,
                         std::string& text) {
    for (std::size_t i = 0; i < nodes.size(); ++i)
      text += std::to_string(row) + ',' + std::to_string(first + static_cast<int>(i)) + ',' +
              Shortest(nodes[i].value) + '\n';
  };
  std::string want;
  GridResult nodeResult;
  ComputeGrid(
      axes, Options(1),
      [&](int row, int first, const std::vector<GridNode>& nodes, const std::vector<double>&) {
        format(row, first, nodes, want);
        return true;
      },
      nodeResult);
  ASSERT_TRUE(nodeResult.ok) << nodeResult.failure.message;

  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::mutex mutex;
    std::set<std::thread::id> formatters;
    std::string model;
    std::string got;
    int pieces = 0;
    GridText text;
    text.format = [&](const GridResult& prepared) -> GridPieceFormat {
      model = prepared.model.name;
      return [&](int row, int first, const std::vector<GridNode>& nodes, const std::vector<double>&,
                 std::string& piece) {
        format(row, first, nodes, piece);
        const std::lock_guard lock(mutex);
        formatters.insert(std::this_thread::get_id());
      };
    };
    text.sink = [&](std::string_view piece) {
      got += piece;
      ++pieces;
      return true;
    };
    text.bytes_per_node = 200;  // pieces shorter than a row
    GridResult result;
    ComputeGrid(axes, Options(threads), text, result);
    ASSERT_TRUE(result.ok) << result.failure.message;
    EXPECT_EQ(model, "WMM-2010");
    EXPECT_EQ(result.nodes, axes.Nodes());
    EXPECT_GT(pieces, axes.rows);
    EXPECT_TRUE(got == want) << got.size() << " bytes, want " << want.size();
    EXPECT_FALSE(formatters.empty());
    EXPECT_FALSE(formatters.contains(std::this_thread::get_id()));
  }
}

// The text sink's refusal and a failed node stop a text grid as they stop a grid of nodes:
// nothing of the failed piece or after it reaches the sink.
TEST(ComputeGrid, a_text_grid_stops_at_a_refusing_sink_or_a_failed_node) {
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(GridAxesOf({-180, 180, 60, 90}, 2, axes, error)) << error;
  GridText text;
  text.format = [](const GridResult&) -> GridPieceFormat {
    return [](int row, int, const std::vector<GridNode>&, const std::vector<double>&,
              std::string& piece) { piece = std::to_string(row) + '\n'; };
  };
  int calls = 0;
  text.sink = [&](std::string_view) { return ++calls < 3; };
  GridResult result;
  ComputeGrid(axes, Options(3), text, result);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure.kind, FailureKind::kOutputWrite);
  EXPECT_EQ(calls, 3);

  // Under --strict the first node (the geographic pole, near the magnetic one) fails.
  GridOptions options = Options(3);
  options.strict = true;
  calls = 0;
  text.sink = [&](std::string_view) { return ++calls > 0; };
  ComputeGrid(axes, options, text, result);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure.kind, FailureKind::kData);
  EXPECT_TRUE(result.failure.message.starts_with("latitude 90, longitude -180: "))
      << result.failure.message;
  EXPECT_EQ(calls, 0);
}

// The rows of GridRowsText: the CSV header once, then a row a node in order, whose numbers read
// back to the nodes' values to the bit; JSON Lines the same keys. Without an element set it is
// the declination; with several, a column each.
TEST(GridRowsText, writes_a_row_a_node_with_the_header_once) {
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(GridAxesOf({0, 10, -5, 5}, 5, axes, error)) << error;
  const Collected nodes = Collect(axes, Options(1));
  ASSERT_TRUE(nodes.result.ok) << nodes.result.failure.message;
  const auto number = [](const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << text;
    return value;
  };

  std::ostringstream csv;
  GridResult result;
  GridOptions options = Options(3);
  ASSERT_TRUE(ComputeGrid(axes, options, GridRowsText(Format::kCsv, axes, options, csv), result))
      << result.failure.message;
  const auto lines = Lines(csv.str());
  ASSERT_EQ(lines.size(), 1 + axes.Nodes());
  EXPECT_EQ(lines[0],
            "latitude,longitude,height,height_ref,decimal_year,declination,geoid_height,model");
  for (int row = 0; row < axes.rows; ++row)
    for (int column = 0; column < axes.columns; ++column) {
      const std::string& line = lines[1 + static_cast<std::size_t>(row * axes.columns + column)];
      SCOPED_TRACE(line);
      std::vector<std::string> cells;
      std::istringstream in(line);
      for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
      ASSERT_GE(cells.size(), 8u);
      const GridNode& node =
          nodes.nodes[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
      EXPECT_EQ(number(cells[0]), axes.Latitude(row));
      EXPECT_EQ(number(cells[1]), axes.Longitude(column));
      EXPECT_EQ(cells[2] + "," + cells[3] + "," + cells[4], "1500,msl,2012.5");
      EXPECT_EQ(number(cells[5]), node.value);
      EXPECT_EQ(number(cells[6]), node.geoid_height);
    }

  std::ostringstream jsonl;
  options.elements = {FindElement("inclination"), FindElement("declination")};
  ASSERT_TRUE(ComputeGrid(axes, options, GridRowsText(Format::kJson, axes, options, jsonl), result))
      << result.failure.message;
  const auto objects = Lines(jsonl.str());
  ASSERT_EQ(objects.size(), axes.Nodes());
  const auto first = nlohmann::ordered_json::parse(objects[0]);
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"latitude", "longitude", "height", "height_ref",
                                            "decimal_year", "inclination", "declination",
                                            "geoid_height", "model"}));
  EXPECT_EQ(first["declination"].get<double>(), nodes.nodes[0][0].value);
  EXPECT_EQ(json::parse(objects.back())["latitude"].get<double>(), -5);
}

TEST(ComputeGrid, reports_data_that_cannot_be_loaded) {
  test::TempDir empty;
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(GridAxesOf({0, 10, 0, 10}, 5, axes, error)) << error;
  GridOptions options = Options(2);
  options.source.data_dir = empty.path().string();
  const Collected got = Collect(axes, options);
  EXPECT_FALSE(got.result.ok);
  // Just the start of the message is checked, so the test does not depend on which data file is
  // opened first.
  EXPECT_NE(got.result.failure.message.find("cannot open"), std::string::npos)
      << got.result.failure.message;
  EXPECT_EQ(got.result.failure.kind, FailureKind::kData);
  EXPECT_TRUE(got.rows.empty());
}

// ---- The command ----

// The grid's rows, as printed, against `field` at the same points: the same element value, geoid
// height and model to the last digit, for several elements.
TEST(KelvorCliGrid, rows_equal_the_field_results_of_their_points) {
  struct Case {
    const char* element;
    const char* region;
    const char* step;
  };
  // These give grids of 15, 16, 9, 21, 4 and 6 nodes. The first, for example, has 62 / 15.5 = 4
  // steps of longitude and 2 whole steps of latitude, so 5 columns and 3 rows. Those with more
  // than 12 nodes are sampled below, as each comparison runs the command once more.
  const Case kCases[] = {
      {"declination", "73/135/18/54", "15.5"},
      {"inclination", "-20/10/-40/-10", "10"},
      {"total_intensity", "350/360/-5/5", "5"},
      {"grid_variation", "-30/30/50/70", "10"},  // UTM and polar grids both
      {"down_rate", "0/1/0/1", "1"},
      {"declination_uncertainty", "130/150/-70/-60", "10"},  // up to the south dip pole
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.element);
    const auto grid =
        RunCli({"--format", "json", "grid", std::string("--region=") + c.region, "--step", c.step,
                "--element", c.element, "--decimal-year", "2026.25", "--height", "250"});
    ASSERT_EQ(grid.status, 0) << grid.err;
    const auto lines = Lines(grid.out);
    ASSERT_FALSE(lines.empty());
    const RegionResult region = ParseRegion(c.region);
    GridAxes axes;
    std::string error;
    ASSERT_TRUE(GridAxesOf(region.region, std::stod(c.step), axes, error));
    ASSERT_EQ(lines.size(), axes.Nodes());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const json row = json::parse(lines[i]);
      const int r = static_cast<int>(i) / axes.columns, col = static_cast<int>(i) % axes.columns;
      EXPECT_EQ(row["latitude"].get<double>(), axes.Latitude(r));
      EXPECT_EQ(row["longitude"].get<double>(), axes.Longitude(col));
      // Every node of a small grid, a sample of the larger ones.
      if (lines.size() > 12 && i % 5 != 0) continue;
      // Shortest gives text that reads back as the same double, so the field command computes
      // exactly the grid's point.
      const auto field = RunCli({"--format", "json", "field", "--lat=" + Shortest(axes.Latitude(r)),
                                 "--lon=" + Shortest(axes.Longitude(col)), "--decimal-year",
                                 "2026.25", "--height", "250"});
      ASSERT_EQ(field.status, 0) << field.err;
      const json want = json::parse(field.out);
      EXPECT_EQ(row[c.element], want[c.element]) << lines[i];
      for (const char* key : {"geoid_height", "height", "height_ref", "decimal_year", "model"})
        EXPECT_EQ(row[key], want[key]) << key;
      // Latitude, longitude, the element and the five keys above make eight; a further key in the
      // row would fail here.
      EXPECT_EQ(row.size(), 8u);
    }
  }
}

// An uncertainty needs a model with a published error model: a grid of IGRF's is refused before
// its first row.
TEST(KelvorCliGrid, an_uncertainty_is_refused_for_a_model_without_one) {
  // The first element could be computed for this model. One that cannot refuses the whole grid,
  // and standard output stays empty, without even a header.
  const auto grid = RunCli({"grid", "--region=0/10/0/10", "--step", "5", "--element", "declination",
                            "--element", "north_uncertainty", "--decimal-year", "1990"});
  EXPECT_EQ(grid.status, 1);
  EXPECT_EQ(grid.out, "");
  EXPECT_EQ(grid.err,
            "kelvor-cli: error: north_uncertainty cannot be computed: IGRF14 has no published "
            "uncertainty\n");
}

// The coordinates as printed are the decimals of the nodes, whatever the step's noise in doubles.
TEST(KelvorCliGrid, prints_node_coordinates_as_decimals) {
  const auto r = RunCli(
      {"grid", "--region=0/1/-1/0", "--step", "0.1", "--decimal-year", "2026", "--threads", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u + 11 * 11);
  std::vector<std::string> longitudes, latitudes;
  for (std::size_t i = 1; i <= 11; ++i)
    longitudes.push_back(lines[i].substr(2, lines[i].find(',', 2) - 2));
  // A new row starts every 11 lines, at 1, 12, 23 and so on, and its first line is enough to read
  // the latitude.
  for (std::size_t i = 1; i < lines.size(); i += 11)
    latitudes.push_back(lines[i].substr(0, lines[i].find(',')));
  EXPECT_EQ(longitudes, (std::vector<std::string>{"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6",
                                                  "0.7", "0.8", "0.9", "1"}));
  EXPECT_EQ(latitudes, (std::vector<std::string>{"0", "-0.1", "-0.2", "-0.3", "-0.4", "-0.5",
                                                 "-0.6", "-0.7", "-0.8", "-0.9", "-1"}));
}

TEST(KelvorCliGrid, writes_csv_by_default_and_warns_once_for_a_whole_grid) {
  const auto r = RunCli({"grid", "--region=-180/180/80/90", "--step", "10", "--decimal-year",
                         "2026", "--model", "WMM2025"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  // 360 degrees at 10 give 37 columns, because -180 and 180 are both nodes although they are the
  // same meridian. Latitudes 90 and 80 are the two rows.
  ASSERT_EQ(lines.size(), 1u + 37 * 2);
  EXPECT_EQ(lines[0],
            "latitude,longitude,height,height_ref,decimal_year,declination,geoid_height,model");
  EXPECT_TRUE(lines[1].starts_with("90,-180,0,msl,2026,")) << lines[1];
  // The model's text holds a comma, so CSV has to quote it.
  EXPECT_TRUE(lines[1].ends_with(",\"WMM-2025 (epoch 2025, Kelvor 1.0.0)\"")) << lines[1];
  EXPECT_TRUE(lines.back().starts_with("80,180,0,msl,2026,")) << lines.back();
  const auto err = Lines(r.err);
  ASSERT_EQ(err.size(), 1u) << r.err;
  EXPECT_TRUE(err[0].starts_with("kelvor-cli: warning: weak horizontal field at ")) << err[0];
}

// 11 rows of 36 million nodes: a whole row held at once (864 MB of nodes, some 3 GB of text) does
// not fit in 1 GB of address space. The grid's memory does not depend on the row's length: its
// first piece reaches the output, which is full (/dev/full), and the command stops there with
// an error. The timeout is a guard against a regression that computes on; it is never reached.
TEST(KelvorCliGrid, memory_stays_bounded_however_long_a_row_is) {
  test::TempDir tmp;
  const std::string err = tmp / "stderr";
  // The guard's 1048576 is the 1 GB in KB. Because of exec no shell is left to alter the exit
  // status, and a run killed by the timeout would not end with 1, so the status check below
  // catches that as well.
  const int status =
      test::RunShell(test::MemoryGuard(1048576) +
                         "exec timeout -s KILL 600 \"$1\" grid --region 0/360/0/0.0001 "
                         "--step 0.00001 --decimal-year 2026 --threads 2 > /dev/full",
                     {test::kCliPath}, err);
  const std::string text = test::ReadFile(err);
  EXPECT_EQ(status, 1) << text;
  // Status 1 by itself would also fit a run that ran out of memory and reported it, so the text
  // must not mention a failed allocation.
  EXPECT_EQ(text.find("bad_alloc"), std::string::npos) << text;
  EXPECT_NE(text.find("kelvor-cli: error: "), std::string::npos) << text;
}

TEST(KelvorCliGrid, bad_input_exits_with_one_clear_line) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // the whole of standard error, or a part of it after "~"
  };
  const Case kCases[] = {
      {{"grid", "--region", "73/135/18", "--step", "1"}, 2, "~region \"73/135/18\" is not W/E/S/N"},
      {{"grid", "--region", "73/135/18/54", "--step", "one"}, 2, "~step"},
      {{"grid", "--region", "73/135/18/54"}, 2, "~--step is required"},
      {{"grid", "--region", "73/135/18/54", "--step", "1", "--element", "dip"}, 2, "~dip"},
      {{"grid", "--region", "73/135/18/54", "--step", "1", "--model", "IGRF"}, 2, "~IGRF"},
      {{"--format", "text", "grid", "--region", "73/135/18/54", "--step", "1"},
       2,
       "kelvor-cli: error: --format: grid writes csv or json, not text (see --help)\n"},
      {{"grid", "--region", "73/135/18/99", "--step", "1"},
       1,
       "kelvor-cli: error: region: latitude 99 is outside [-90, 90]\n"},
      {{"grid", "--region", "73/135/18/54", "--step", "0"},
       1,
       "kelvor-cli: error: step 0 is not a positive number of degrees\n"},
      {{"grid", "--region", "73/135/18/54", "--step", "1", "--decimal-year", "2016", "--model",
        "WMM2010", "--strict"},
       1,
       "kelvor-cli: error: decimal year 2016.000 is outside the validity of WMM-2010 (2010 to "
       "2015), an error under --strict\n"},
      {{"--data-dir", "/nonexistent", "grid", "--region", "73/135/18/54", "--step", "1"},
       1,
       "~cannot open"},
      {{"grid", "--region", "0/1/0/1", "--step", "5"},
       1,
       "kelvor-cli: error: region: west 0 to east 1 is narrower than the step 5 degrees\n"},
      {{"grid", "--region", "0/10/0/0.00001", "--step", "0.1"},
       1,
       "kelvor-cli: error: region: south 0 to north 0.00001 is narrower than the step 0.1 "
       "degrees\n"},
      {{"grid", "--region", "73/135/18/54", "--step", "1", "--height=-6371000"},
       1,
       "kelvor-cli: error: height -6371000 m is outside -1000 km to 100000 km (-1000000 to "
       "100000000 m), not a place near the Earth\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    if (c.err[0] == '~')
      EXPECT_NE(r.err.find(c.err + 1), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace kelvor::cli
