// The declination alone, in columns and in a grid: computed without the yearly change and the rest
// of a point, it equals the declination of every-quantity columns (and of a grid that keeps other
// elements) bit for bit, with the same uncertainty, model and failures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "kelvor/grid.h"

namespace {

using namespace kelvor::geomag;

std::shared_ptr<const Catalogue> TestCatalogue() {
  static const auto catalogue = Catalogue::Open(KELVOR_TEST_DATA_DIR);
  return catalogue;
}

std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

struct Points {
  std::vector<double> lats, lons, heights, years;
};

// Random points over the globe (poles and the 360 E edge included), from 1 km below sea level to
// 1000 km up, on dates 1900-2030; a few that no point computation answers among them.
Points RandomPoints(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 360), height(-1000, 1e6),
      year(1900, 2030);
  Points p;
  for (std::size_t i = 0; i < n; ++i) {
    p.lats.push_back(i % 101 == 0 ? (i % 2 ? 90.0 : -90.0) : lat(random));
    p.lons.push_back(i % 103 == 0 ? 360.0 : lon(random));
    p.heights.push_back(height(random));
    p.years.push_back(year(random));
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  p.lats[17] = nan;
  p.lats[18] = 90.5;
  p.lons[19] = 361;
  p.heights[20] = -7e6;
  p.years[21] = 1899.5;  // before every model (refused by the automatic choice)
  p.years[22] = std::numeric_limits<double>::infinity();
  return p;
}

struct ColumnsRun {
  std::vector<double> declination, uncertainty;
  std::vector<std::int16_t> models;
  ColumnReport report;
};

// The columns of `asked` (the declination first, its uncertainty second when asked) under kMask.
ColumnsRun Columns(const ModelChoice& choice, const Points& p, HeightReference ref,
                   const std::vector<Quantity>& asked) {
  ColumnsRun run;
  const std::size_t n = p.lats.size();
  std::vector<std::vector<double>> values(asked.size(), std::vector<double>(n));
  std::vector<ColumnOutput> outputs;
  for (std::size_t q = 0; q < asked.size(); ++q) outputs.push_back({asked[q], values[q]});
  run.models.resize(n);
  ColumnOptions options;
  options.threads = 0;
  options.on_error = ColumnOptions::OnError::kMask;
  options.model_index = run.models;
  run.report = ComputeColumns(TestCatalogue(), choice, {p.lats, p.lons, p.heights, p.years, ref},
                              outputs, options);
  run.declination = values[0];
  if (asked.size() > 1 && asked[1] == Quantity::kDeclinationUncertainty)
    run.uncertainty = values[1];
  return run;
}

// Every quantity, the declination and its uncertainty first.
std::vector<Quantity> EveryQuantity() {
  std::vector<Quantity> all = {Quantity::kDeclination, Quantity::kDeclinationUncertainty};
  for (const QuantityDescription& q : Quantities())
    if (q.quantity != Quantity::kDeclination && q.quantity != Quantity::kDeclinationUncertainty)
      all.push_back(q.quantity);
  return all;
}

void ExpectSameFailures(const ColumnReport& got, const ColumnReport& expected,
                        const std::string& what) {
  ASSERT_EQ(got.failures.size(), expected.failures.size()) << what;
  for (std::size_t f = 0; f < got.failures.size(); ++f) {
    EXPECT_EQ(got.failures[f].index, expected.failures[f].index) << what;
    EXPECT_EQ(got.failures[f].kind, expected.failures[f].kind) << what;
    EXPECT_EQ(got.failures[f].message, expected.failures[f].message) << what;
  }
}

TEST(DeclinationColumns, equal_every_quantity_columns_bit_for_bit_for_every_model_and_height) {
  std::vector<ModelChoice> choices = {ModelChoice::Automatic()};
  for (const ModelSummary& m : TestCatalogue()->Models())
    choices.push_back(ModelChoice::Named(m.key));
  std::uint64_t seed = 1;
  std::size_t compared = 0;
  for (const ModelChoice& choice : choices)
    for (const HeightReference ref :
         {HeightReference::kMeanSeaLevel, HeightReference::kEllipsoid}) {
      // The automatic choice meets every model by date; each named model gets its own points
      // (WMMHR2025's degree 133 is the slow one).
      const bool high = choice.name_or_path == "WMMHR2025";
      const Points p = RandomPoints(choice.name_or_path.empty() ? 20000
                                    : high                      ? 3000
                                                                : 6000,
                                    seed++);
      const std::string what = (choice.name_or_path.empty() ? "auto" : choice.name_or_path) + " " +
                               std::string(HeightReferenceName(ref));
      const ColumnsRun full = Columns(choice, p, ref, EveryQuantity());
      const ColumnsRun alone = Columns(choice, p, ref, {Quantity::kDeclination});
      const ColumnsRun withSigma =
          Columns(choice, p, ref, {Quantity::kDeclination, Quantity::kDeclinationUncertainty});
      ASSERT_GE(full.report.failures.size(), 5u) << what;
      ExpectSameFailures(alone.report, full.report, what);
      ExpectSameFailures(withSigma.report, full.report, what);
      for (std::size_t i = 0; i < p.lats.size(); ++i) {
        ASSERT_EQ(Bits(alone.declination[i]), Bits(full.declination[i])) << what << " point " << i;
        ASSERT_EQ(Bits(withSigma.declination[i]), Bits(full.declination[i])) << what << " " << i;
        ASSERT_EQ(Bits(withSigma.uncertainty[i]), Bits(full.uncertainty[i])) << what << " " << i;
        ASSERT_EQ(alone.models[i], full.models[i]) << what << " point " << i;
      }
      compared += p.lats.size();
    }
  EXPECT_GT(compared, 100000u);
}

TEST(DeclinationColumns, raise_at_the_first_bad_point_as_every_quantity_does) {
  const Points p = RandomPoints(10000, 99);
  for (const std::vector<Quantity>& asked :
       {std::vector<Quantity>{Quantity::kDeclination}, EveryQuantity()}) {
    std::vector<std::vector<double>> values(asked.size(), std::vector<double>(p.lats.size()));
    std::vector<ColumnOutput> outputs;
    for (std::size_t q = 0; q < asked.size(); ++q) outputs.push_back({asked[q], values[q]});
    ColumnOptions options;
    options.threads = 4;
    try {
      ComputeColumns(TestCatalogue(), {}, {p.lats, p.lons, p.heights, p.years}, outputs, options);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kInvalidArgument);
      EXPECT_EQ(std::string(e.what()), "point 17: latitude is not a finite number");
    }
  }
}

// A user's model whose field is finite but whose yearly change overflows, and one of zeros (H = 0,
// D = atan2(0, 0) = 0): the declination alone is a number at every point, yet the point has no
// defined direction, and the columns fail it as the whole point computation does.
TEST(DeclinationColumns, fail_a_point_whose_other_elements_are_not_finite) {
  const auto dir = std::filesystem::temp_directory_path() / "kelvor_declination_test";
  std::filesystem::create_directories(dir);
  const std::string terminator = "999999999999999999999999999999999999999999999999\n";
  const struct {
    const char* name;
    const char* lines;
  } files[] = {
      {"huge_rates.cof",
       "  1  0  -29000.0  0.0  1e300  0.0\n  1  1  -1500.0  4500.0  1e300  1e300\n"},
      {"zeros.cof", "  1  0  0.0  0.0  0.0  0.0\n  1  1  0.0  0.0  0.0  0.0\n"},
  };
  const Points p = {{10, -45, 0, 89.9}, {20, 100, 0, 360}, {0}, {2026}};
  for (const auto& file : files) {
    const std::string path = (dir / file.name).string();
    std::ofstream(path) << "    2025.0            TEST        11/13/2024\n"
                        << file.lines << terminator;
    for (const HeightReference ref :
         {HeightReference::kMeanSeaLevel, HeightReference::kEllipsoid}) {
      const ColumnsRun full = Columns(ModelChoice::File(path), p, ref, EveryQuantity());
      const ColumnsRun alone = Columns(ModelChoice::File(path), p, ref, {Quantity::kDeclination});
      ASSERT_EQ(full.report.failures.size(), p.lats.size()) << file.name;
      EXPECT_EQ(full.report.failures[0].message,
                "the field at latitude 10, longitude 20 has no defined direction");
      ExpectSameFailures(alone.report, full.report, file.name);
      for (double d : alone.declination) EXPECT_TRUE(std::isnan(d)) << file.name;
    }
  }
  std::filesystem::remove_all(dir);
}

// A grid of the declination (alone, or with its uncertainty) gives the nodes, counts and warnings
// of a grid that keeps other elements too, at both height references (above the ellipsoid a row
// shares its sums), in the blackout zone and outside the model's heights.
TEST(DeclinationGrid, equals_a_grid_of_several_elements_bit_for_bit) {
  for (const HeightReference ref : {HeightReference::kMeanSeaLevel, HeightReference::kEllipsoid})
    for (const double height : {1500.0, 900e3}) {
      GridRequest request;
      request.west_deg = -180;
      request.east_deg = 180;
      request.south_deg = 60;
      request.north_deg = 90;
      request.step_deg = 1.5;
      request.height_m = height;
      request.height_reference = ref;
      request.decimal_year = 2026.25;
      request.threads = 3;
      auto grid = [&](std::vector<Quantity> quantities, std::vector<double>& values) {
        request.quantities = std::move(quantities);
        return ComputeGrid(TestCatalogue(), request, [&](const GridRow& row) {
          values.insert(values.end(), row.values.begin(), row.values.end());
          return true;
        });
      };
      std::vector<double> several, alone, withSigma;
      const GridSummary a =
          grid({Quantity::kDeclination, Quantity::kDeclinationUncertainty, Quantity::kInclination},
               several);
      const GridSummary b = grid({Quantity::kDeclination}, alone);
      const GridSummary c =
          grid({Quantity::kDeclinationUncertainty, Quantity::kDeclination}, withSigma);
      ASSERT_EQ(alone.size() * 3, several.size());
      ASSERT_EQ(withSigma.size() * 3, several.size() * 2);
      for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(Bits(alone[i]), Bits(several[3 * i])) << i;
        ASSERT_EQ(Bits(withSigma[2 * i + 1]), Bits(several[3 * i])) << i;
        ASSERT_EQ(Bits(withSigma[2 * i]), Bits(several[3 * i + 1])) << i;
      }
      for (const GridSummary* s : {&b, &c}) {
        EXPECT_EQ(s->caution_nodes, a.caution_nodes);
        EXPECT_EQ(s->unreliable_nodes, a.unreliable_nodes);
        EXPECT_EQ(s->outside_height_nodes, a.outside_height_nodes);
        EXPECT_EQ(s->warnings, a.warnings);
      }
      EXPECT_GT(a.unreliable_nodes, 0u);
      EXPECT_EQ(a.outside_height_nodes > 0, height > 850e3);
    }
}

}  // namespace
