// The public field API: a catalogue shared between threads, one point, columns of points equal to
// single points bit for bit, and the refusals with their kinds.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "kelvor/geodesy.h"

namespace {

using namespace kelvor::geomag;

// Checks single-point fields from Calculator, whole columns from ComputeColumns, and the pole and
// UTM lookups against known numbers and against each other. Calculator is the reference: the
// column tests compute the same points one by one and require the same result. TestCatalogue opens
// the data directory on its first call and returns that one shared instance afterwards, so the
// tests that use it share its state. KindOf turns a thrown Error into a value, which lets a
// refusal be compared like any other result.
std::shared_ptr<const Catalogue> TestCatalogue() {
  static const auto catalogue = Catalogue::Open(KELVOR_TEST_DATA_DIR);
  return catalogue;
}

// If the call throws nothing, this records a failure and returns kResources, a kind no test here
// expects, so the caller's comparison fails as well. An exception that is not an Error passes
// through to the test framework.
ErrorKind KindOf(auto&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no Error thrown";
  return ErrorKind::kResources;
}

TEST(Calculator, reproduces_the_published_test_values_of_wmm2025) {
  // decimal_year, height km above the ellipsoid, lat, lon, X, Y, Z, D (models/WMM2025.testvalues).
  struct Case {
    // The height is in kilometres here, while Place takes metres: the loop turns 100 into 100000.
    double year, height_km, lat, lon, x, y, z, d;
  };
  const Case cases[] = {
      {2025.0, 0, 80, 0, 6521.6, 145.9, 54791.5, 1.28},
      {2025.0, 0, 0, 120, 39677.8, -109.6, -10580.2, -0.16},
      {2025.0, 0, -80, 240, 6117.5, 15751.9, -52022.5, 68.78},
      {2025.0, 100, 80, 0, 6216.0, 92.4, 52598.8, 0.85},
  };
  Calculator calculator(TestCatalogue(), ModelChoice::Named("WMM2025"));
  for (const Case& c : cases) {
    const FieldResult r =
        calculator.Compute({c.lat, c.lon, c.height_km * 1000, HeightReference::kEllipsoid}, c.year);
    // The table rounds intensities to 0.1 nT, so a listed value may be off by 0.05 and the
    // tolerance leaves 0.1 for the computation. The declination, listed to 0.01 degree, gets 0.015
    // in the same way.
    EXPECT_NEAR(r.values.north_nT, c.x, 0.15) << c.lat << " " << c.lon;
    EXPECT_NEAR(r.values.east_nT, c.y, 0.15);
    EXPECT_NEAR(r.values.down_nT, c.z, 0.15);
    EXPECT_NEAR(r.values.declination_deg, c.d, 0.015);
    EXPECT_EQ(r.model.key, "WMM2025");
    EXPECT_EQ(r.model.name, "WMM-2025");
    ASSERT_TRUE(r.uncertainty.has_value());
    // The height was given above the ellipsoid, so no geoid height enters the result and 0 is
    // reported.
    EXPECT_EQ(r.geoid_height_m, 0);
  }
}

TEST(Calculator, chooses_the_model_by_date_and_applies_the_geoid_above_sea_level) {
  Calculator calculator(TestCatalogue());
  const FieldResult old = calculator.Compute({40, -105, 0}, 1925.33);
  EXPECT_EQ(old.model.key, "IGRF14");
  EXPECT_FALSE(old.uncertainty.has_value());  // IGRF has no published error model
  const FieldResult now = calculator.Compute({39.9, 116.3, 0}, DecimalYearOf({2026, 6, 1}));
  EXPECT_EQ(now.model.key, "WMM2025");
  EXPECT_NE(now.geoid_height_m, 0);
  // The place is at 0 m above sea level, so its ellipsoid height is 0 plus the geoid height and
  // the two must be exactly equal.
  EXPECT_EQ(now.ellipsoid_height_m, now.geoid_height_m);
  EXPECT_EQ(now.geoid_height_m, TestCatalogue()->GeoidHeight_m(39.9, 116.3));
  EXPECT_LT(now.values.declination_deg, -6);  // Beijing: about 7.5 degrees west
  EXPECT_GT(now.values.declination_deg, -9);
  EXPECT_EQ(now.grid.kind, GridNorth::Kind::kUtm);
  // Zones are 6 degrees wide and counted from 180 W: (116.3 + 180) / 6 = 49.38, which falls in the
  // 50th zone.
  EXPECT_EQ(now.grid.utm_zone, 50);
  EXPECT_EQ(now.Value(Quantity::kDeclination), now.values.declination_deg);
  EXPECT_EQ(now.Value(Quantity::kDeclinationUncertainty), now.uncertainty->declination_deg);
  Calculator high(TestCatalogue(), ModelChoice::Parse("auto-hr"));
  EXPECT_EQ(high.Compute({39.9, 116.3, 0}, 2026.4).model.key, "WMMHR2025");
}

TEST(Calculator, codes_its_warnings) {
  Calculator calculator(TestCatalogue(), ModelChoice::Named("WMM2020"));
  // Outside WMM2020's validity, near the north dip pole, far above the model's domain.
  const FieldResult r =
      calculator.Compute({86, 150, 2'000'000, HeightReference::kEllipsoid}, 2026.0);
  std::vector<Warning::Code> codes;
  for (const Warning& w : r.warnings) codes.push_back(w.code);
  // Comparing whole vectors fixes the order of the warnings as well as their presence, and an
  // additional warning fails the test too.
  EXPECT_EQ(codes, (std::vector<Warning::Code>{Warning::Code::kOutsideValidity,
                                               Warning::Code::kOutsideHeightDomain,
                                               Warning::Code::kCompassUnreliable}));
  EXPECT_FALSE(r.uncertainty.has_value());
  EXPECT_TRUE(std::isnan(r.values.declination_rate_deg_per_yr));
}

TEST(Calculator, refuses_what_it_cannot_answer_with_its_kind) {
  Calculator calculator(TestCatalogue());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Place place;
    double year;
    ErrorKind kind;
  };
  // A value that is not finite is an invalid argument; a finite one beyond the accepted limits is
  // out of range. The height of -7,000,000 m lies deeper than the centre of the Earth, and the
  // longitude of 361 is just past the accepted 360.
  const Case cases[] = {
      {{nan, 0, 0}, 2026, ErrorKind::kInvalidArgument},
      {{0, INFINITY, 0}, 2026, ErrorKind::kInvalidArgument},
      {{0, 0, 0}, nan, ErrorKind::kInvalidArgument},
      {{90.5, 0, 0}, 2026, ErrorKind::kOutOfRange},
      {{0, 361, 0}, 2026, ErrorKind::kOutOfRange},
      {{0, 0, -7'000'000}, 2026, ErrorKind::kOutOfRange},
      {{0, 0, 0}, 1899.9, ErrorKind::kOutOfRange},
      {{0, 0, 0}, 10000, ErrorKind::kOutOfRange},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KindOf([&] { calculator.Compute(c.place, c.year); }), c.kind)
        << c.place.latitude_deg << " " << c.place.height_m << " " << c.year;
  EXPECT_EQ(KindOf([] { ModelChoice::Parse("WMM1990"); }), ErrorKind::kInvalidArgument);
  EXPECT_EQ(KindOf([] { Catalogue::Open("/nonexistent/kelvor"); }), ErrorKind::kDataFile);
  // Constructing a Calculator for a missing file must succeed, since this line is outside KindOf:
  // the file is refused only when a field is computed.
  Calculator file(TestCatalogue(), ModelChoice::File("/nonexistent/my.COF"));
  EXPECT_EQ(KindOf([&] { file.Compute({0, 0, 0}, 2026); }), ErrorKind::kDataFile);
}

// Comparing bits is stricter than ==: it tells 0.0 from -0.0, and it accepts two NaNs of the same
// pattern, which == would call different.
std::uint64_t Bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

TEST(ComputeColumns, equals_single_points_bit_for_bit_on_any_number_of_threads) {
  // The fixed seed gives the same points on every run, so a failing index can be reproduced. Every
  // point must be answerable, because a refusal would throw from the single-point loop below.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 360), height(-500, 20000),
      year(1900, 2029.99);
  const std::size_t n = 20000;
  std::vector<double> lats(n), lons(n), heights(n), years(n);
  for (std::size_t i = 0; i < n; ++i) {
    lats[i] = lat(random);
    lons[i] = lon(random);
    heights[i] = height(random);
    years[i] = year(random);
  }
  const Quantity asked[] = {Quantity::kDeclination, Quantity::kDownRate,
                            Quantity::kDeclinationUncertainty, Quantity::kGeoidHeight,
                            Quantity::kGeomagneticLatitude};
  Calculator calculator(TestCatalogue());
  std::vector<std::vector<double>> expected(std::size(asked), std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const FieldResult r = calculator.Compute({lats[i], lons[i], heights[i]}, years[i]);
    for (std::size_t q = 0; q < std::size(asked); ++q) expected[q][i] = r.Value(asked[q]);
  }
  for (unsigned threads : {1u, 3u, 0u}) {
    // The outputs refer to the storage in got, which is why got is sized completely first and must
    // neither be resized nor destroyed before the results are read.
    std::vector<std::vector<double>> got(std::size(asked), std::vector<double>(n));
    std::vector<ColumnOutput> outputs;
    for (std::size_t q = 0; q < std::size(asked); ++q) outputs.push_back({asked[q], got[q]});
    std::vector<std::int16_t> models(n);
    ColumnOptions options;
    options.threads = threads;
    options.model_index = models;
    const ColumnReport report =
        ComputeColumns(TestCatalogue(), {}, {lats, lons, heights, years}, outputs, options);
    EXPECT_EQ(report.points, n);
    EXPECT_TRUE(report.failures.empty());
    // ASSERT stops at the first difference; otherwise a systematic error could report up to 5 x
    // 20000 = 100000 mismatches.
    for (std::size_t q = 0; q < std::size(asked); ++q)
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(Bits(got[q][i]), Bits(expected[q][i])) << "threads " << threads << " point " << i;
    const auto list = TestCatalogue()->Models();
    // A model index is a position in the list from Models(). The check samples every 997th point,
    // 21 in all from 0 to 19940, and at() throws if a negative index was cast to a huge unsigned
    // one.
    for (std::size_t i = 0; i < n; i += 997)
      EXPECT_EQ(list.at(static_cast<std::size_t>(models[i])).key, calculator.ModelOn(years[i]).key);
  }
}

TEST(ComputeColumns, broadcasts_a_shared_value_and_refuses_columns_of_unequal_length) {
  // The height and the year have one element each, which serves all three points: point 2 is
  // therefore latitude 30, longitude 20, height 0 in 2026.
  const std::vector<double> lats = {10, 20, 30}, lons = {0, 10, 20}, one = {0}, year = {2026};
  std::vector<double> d(3);
  const ColumnOutput out[] = {{Quantity::kDeclination, d}};
  ComputeColumns(TestCatalogue(), {}, {lats, lons, one, year}, out);
  Calculator calculator(TestCatalogue());
  EXPECT_EQ(d[2], calculator.Compute({30, 20, 0}, 2026).values.declination_deg);

  // A length of 2 matches neither the 3 points nor the single shared value, so it must be refused
  // rather than repeated or cut short.
  const std::vector<double> two = {1, 2};
  EXPECT_EQ(KindOf([&] {
              ComputeColumns(TestCatalogue(), {}, {lats, two, one, year}, out);
            }),
            ErrorKind::kInvalidArgument);
  std::vector<double> shorter(2);
  const ColumnOutput small[] = {{Quantity::kDeclination, shorter}};
  EXPECT_EQ(KindOf([&] {
              ComputeColumns(TestCatalogue(), {}, {lats, lons, one, year}, small);
            }),
            ErrorKind::kInvalidArgument);
}

TEST(ComputeColumns, raises_at_the_first_bad_point_or_masks_it) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> lats(10000, 45.0);
  lats[7000] = 95;  // out of range
  lats[9000] = nan;
  const std::vector<double> lon = {7}, height = {0}, year = {2026};
  std::vector<double> d(lats.size());
  const ColumnOutput out[] = {{Quantity::kDeclination, d}};
  ColumnOptions options;
  // With several threads, point 9000 may be reached before point 7000. The error must still name
  // the lower index, and the two points differ in kind, so reporting the wrong one shows.
  options.threads = 4;
  try {
    ComputeColumns(TestCatalogue(), {}, {lats, lon, height, year}, out, options);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kOutOfRange);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(std::string(e.what()).rfind("point 7000: ", 0), 0u) << e.what();
  }
  // Masking lets the same input run to its end: both bad points are listed in index order, the bad
  // output becomes NaN, and the neighbour at 6999 keeps its number.
  options.on_error = ColumnOptions::OnError::kMask;
  const ColumnReport report =
      ComputeColumns(TestCatalogue(), {}, {lats, lon, height, year}, out, options);
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0].index, 7000u);
  EXPECT_EQ(report.failures[1].index, 9000u);
  EXPECT_EQ(report.failures[1].kind, ErrorKind::kInvalidArgument);
  EXPECT_TRUE(std::isnan(d[7000]));
  EXPECT_FALSE(std::isnan(d[6999]));
}

TEST(ComputeColumns, stops_when_cancelled) {
  std::vector<double> lats(100000, 45.0);
  const std::vector<double> lon = {7}, height = {0}, year = {2026};
  std::vector<double> d(lats.size());
  const ColumnOutput out[] = {{Quantity::kDeclination, d}};
  // The flag is set before the call, so the outcome does not depend on how fast the columns are
  // computed. It has to outlive the call, since the options hold only its address.
  std::atomic<bool> cancel{true};
  ColumnOptions options;
  options.cancel = &cancel;
  EXPECT_EQ(KindOf([&] {
              ComputeColumns(TestCatalogue(), {}, {lats, lon, height, year}, out, options);
            }),
            ErrorKind::kCancelled);
}

TEST(Catalogue, is_shared_by_threads_that_load_the_same_models_at_once) {
  // Opens a catalogue of its own instead of using the one the other tests compute with.
  const auto catalogue = Catalogue::Open(KELVOR_TEST_DATA_DIR);
  std::vector<double> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own Calculator and writes only its own element of results, so the
      // catalogue is the only object they share that does any work. The dates run from 1990 to
      // 1990 + 7 x 5 = 2025.
      Calculator calculator(catalogue);
      results[t] = calculator.Compute({-33.9, 18.4, 100}, 1990.0 + t * 5).values.declination_deg;
    });
  // All threads must be joined before results is read, and a std::thread destroyed while still
  // joinable would end the program.
  for (std::thread& t : threads) t.join();
  Calculator calculator(catalogue);
  for (std::size_t t = 0; t < results.size(); ++t)
    EXPECT_EQ(results[t],
              calculator.Compute({-33.9, 18.4, 100}, 1990.0 + t * 5).values.declination_deg);
  const auto models = catalogue->Models();
  ASSERT_FALSE(models.empty());
  EXPECT_EQ(models.front().key, "IGRF14");
  EXPECT_EQ(FindQuantity("north_rate"), Quantity::kNorthRate);
  EXPECT_EQ(Describe(Quantity::kDeclinationUncertainty).name, "declination_uncertainty");
}

TEST(Geodesy, finds_the_poles_and_the_utm_zone) {
  const PoleSet poles = PolesOn(*TestCatalogue(), {}, 2025.0);
  EXPECT_NEAR(poles.north_dip.latitude_deg, 85.8, 0.5);
  EXPECT_EQ(poles.model.key, "WMM2025");
  const UtmPosition utm = UtmOf(39.9, 116.3);
  EXPECT_EQ(utm.zone, 50);
  EXPECT_EQ(utm.hemisphere, 'N');
  // UTM is defined only up to 84 N, so latitude 85 has no zone.
  EXPECT_EQ(KindOf([] { UtmOf(85, 0); }), ErrorKind::kOutOfRange);
}

}  // namespace
