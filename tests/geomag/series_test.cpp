// Computations over dates through the public API: a series of the field with its changes of
// model, the poles along a track of dates and a bearing carried between two dates at a place, each
// equal to the single computations it is made of, and their refusals with their kinds.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "kelvor/bearing.h"
#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "kelvor/geodesy.h"
#include "kelvor/series.h"

namespace {

using namespace kelvor::geomag;

// Checks SeriesAt, PolesAlong and CarryBearingAt by rebuilding their results from single
// computations with Calculator, PolesOn and CarryBearing. Dates come either from DatesFrom, as
// calendar days, or as decimal years, and the tests check that rows and error messages keep the
// form that was given. SameBits demands identical doubles, so a shortcut that changes even the
// last bit fails. ThrownBy captures the kind and the message of a refusal, because some messages
// must name the date at fault.
std::shared_ptr<const Catalogue> TestCatalogue() {
  static const auto catalogue = Catalogue::Open(KELVOR_TEST_DATA_DIR);
  return catalogue;
}

// The error a call throws: its kind and message.
struct Thrown {
  // The default is a kind that no test here expects, so the empty result ThrownBy returns when
  // nothing was thrown also fails the comparison of kinds.
  ErrorKind kind = ErrorKind::kResources;
  std::string message;
};

Thrown ThrownBy(auto&& call) {
  try {
    call();
  } catch (const Error& e) {
    return {e.kind(), e.what()};
  }
  ADD_FAILURE() << "no Error thrown";
  return {};
}

// Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with the same bits.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SeriesAt, equals_single_points_and_marks_where_the_model_changes) {
  const Place place{40, -105, 1600};
  // Both ends are included, so yearly steps from 2008 to 2012 give 5 dates.
  const auto dates = DatesFrom({2008, 1, 1}, {2012, 1, 1}, {DateStep::Unit::kYear, 1});
  const FieldSeries series = SeriesAt(TestCatalogue(), {}, place, dates);
  ASSERT_EQ(series.rows.size(), 5u);
  Calculator calculator(TestCatalogue());
  for (std::size_t i = 0; i < series.rows.size(); ++i) {
    const SeriesRow& row = series.rows[i];
    ASSERT_TRUE(row.date.day.has_value());
    EXPECT_EQ(*row.date.day, (CalendarDate{2008 + static_cast<int>(i), 1, 1}));
    // The decimal year is derived again from the row's calendar day, which checks the date
    // conversion inside the series along with the field.
    const FieldResult single = calculator.Compute(place, DecimalYearOf(*row.date.day));
    EXPECT_TRUE(SameBits(row.field.decimal_year, single.decimal_year));
    EXPECT_TRUE(SameBits(row.field.values.declination_deg, single.values.declination_deg)) << i;
    EXPECT_TRUE(SameBits(row.field.values.total_intensity_nT, single.values.total_intensity_nT));
    EXPECT_EQ(row.field.model.key, single.model.key);
    // Only the presence of an uncertainty is compared, as the rows before the change of model may
    // have none.
    EXPECT_EQ(row.field.uncertainty.has_value(), single.uncertainty.has_value());
  }
  // IGRF-14 before 2010, the WMM of the date from then on: one change, at 2010-01-01.
  ASSERT_EQ(series.changes.size(), 1u);
  const ModelChange& change = series.changes[0];
  // The change is placed at the first row computed with the new model: rows 0 and 1 are 2008 and
  // 2009, so row 2 is 2010-01-01, exactly 2010.0.
  EXPECT_EQ(change.row, 2u);
  EXPECT_EQ(change.decimal_year, 2010.0);
  EXPECT_EQ(change.from.key, "IGRF14");
  EXPECT_EQ(change.to.key, "WMM2010");

  // One model for every date: no change, and the years past its validity carry its warning.
  const DateOrYear years[] = {DateOrYear::Year(2022.5), DateOrYear::Year(2026.25)};
  const FieldSeries named = SeriesAt(TestCatalogue(), ModelChoice::Named("WMM2020"), place, years);
  EXPECT_TRUE(named.changes.empty());
  EXPECT_TRUE(named.rows[0].field.warnings.empty());
  ASSERT_FALSE(named.rows[1].field.warnings.empty());
  EXPECT_EQ(named.rows[1].field.warnings[0].code, Warning::Code::kOutsideValidity);
  // A date given as a decimal year stays one: no calendar day is made up for it.
  EXPECT_FALSE(named.rows[1].date.day.has_value());
  EXPECT_EQ(named.rows[1].field.decimal_year, 2026.25);
}

TEST(SeriesAt, refuses_what_it_cannot_answer_with_its_kind_and_the_date) {
  const auto catalogue = TestCatalogue();
  // The first date can be answered and the second cannot, so the message has to name the second
  // one, in the calendar form in which it was given.
  const DateOrYear early[] = {DateOrYear::Day({1901, 1, 1}), DateOrYear::Day({1899, 6, 1})};
  const Thrown before1900 = ThrownBy([&] { SeriesAt(catalogue, {}, {40, -105, 0}, early); });
  EXPECT_EQ(before1900.kind, ErrorKind::kOutOfRange);
  EXPECT_NE(before1900.message.find("(1899-06-01)"), std::string::npos) << before1900.message;

  const DateOrYear one[] = {DateOrYear::Year(2026)};
  const DateOrYear notANumber[] = {DateOrYear::Year(kNaN)};
  std::atomic<bool> cancel{true};
  struct Case {
    const char* what;
    Place place;
    // A span does not own its dates, so the arrays above must live as long as the cases.
    std::span<const DateOrYear> dates;
    SeriesOptions options;
    ErrorKind kind;
  };
  // The braces after the dates hold the limit on their number and the cancel flag. The cancelled
  // case stays within its limit of 10, so only the flag, already set, can stop it.
  const Case cases[] = {
      {"latitude beyond 90", {91, 0, 0}, one, {}, ErrorKind::kOutOfRange},
      {"height NaN", {40, 0, kNaN}, one, {}, ErrorKind::kInvalidArgument},
      {"decimal year NaN", {40, 0, 0}, notANumber, {}, ErrorKind::kInvalidArgument},
      {"more dates than the limit", {40, 0, 0}, early, {1, nullptr}, ErrorKind::kOutOfRange},
      {"cancelled", {40, 0, 0}, one, {10, &cancel}, ErrorKind::kCancelled},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThrownBy([&] { SeriesAt(catalogue, {}, c.place, c.dates, c.options); }).kind, c.kind)
        << c.what;
  EXPECT_EQ(ThrownBy([] {
              DatesFrom({2020, 1, 1}, {2019, 1, 1}, {});
            }).kind,
            ErrorKind::kInvalidArgument);
  // The last argument limits how many dates may be made, and a century in default steps exceeds
  // 10.
  EXPECT_EQ(ThrownBy([] {
              DatesFrom({1900, 1, 1}, {2000, 1, 1}, {}, 10);
            }).kind,
            ErrorKind::kOutOfRange);
}

TEST(PolesAlong, equals_the_poles_of_each_date) {
  const auto catalogue = TestCatalogue();
  // Steps of 5 years from 2000 to 2025 with both ends give 6 dates.
  const auto dates = DatesFrom({2000, 1, 1}, {2025, 1, 1}, {DateStep::Unit::kYear, 5});
  const std::vector<DatedPoleSet> track = PolesAlong(*catalogue, {}, dates);
  ASSERT_EQ(track.size(), 6u);
  for (const DatedPoleSet& d : track) {
    // Uses the decimal year stored in the track, so both computations start from the identical
    // date.
    const PoleSet single = PolesOn(*catalogue, {}, d.date.decimal_year);
    EXPECT_TRUE(SameBits(d.poles.north_dip.latitude_deg, single.north_dip.latitude_deg));
    EXPECT_TRUE(SameBits(d.poles.south_dip.longitude_deg, single.south_dip.longitude_deg));
    EXPECT_TRUE(
        SameBits(d.poles.north_geomagnetic.latitude_deg, single.north_geomagnetic.latitude_deg));
    EXPECT_EQ(d.poles.model.key, single.model.key);
    EXPECT_TRUE(d.warnings.empty());
  }
  // The north dip pole has moved from Canada towards Siberia over these years.
  EXPECT_GT(track.back().poles.north_dip.latitude_deg, track.front().poles.north_dip.latitude_deg);

  // A named model outside its validity warns; a date before 1900 stops the track, named.
  const DateOrYear late[] = {DateOrYear::Year(2027)};
  const auto outside = PolesAlong(*catalogue, ModelChoice::Named("WMM2020"), late);
  ASSERT_EQ(outside[0].warnings.size(), 1u);
  EXPECT_EQ(outside[0].warnings[0].code, Warning::Code::kOutsideValidity);
  // 1950 is answerable and 1850 is not: one bad date refuses the whole track, and the message
  // shows it as a decimal year because it was given as one.
  const DateOrYear early[] = {DateOrYear::Year(1950), DateOrYear::Year(1850)};
  const Thrown thrown = ThrownBy([&] { PolesAlong(*catalogue, {}, early); });
  EXPECT_EQ(thrown.kind, ErrorKind::kOutOfRange);
  EXPECT_NE(thrown.message.find("(decimal year 1850)"), std::string::npos) << thrown.message;
}

TEST(CarryBearingAt, uses_the_declinations_a_point_has_at_the_same_place_and_height) {
  const auto catalogue = TestCatalogue();
  const DateOrYear then = DateOrYear::Day({1925, 5, 1}), now = DateOrYear::Day({2026, 1, 1});
  Calculator calculator(catalogue);
  // The first two places differ only in what their height is measured from, and the third is in
  // the other hemisphere at 3000 m, so a carry that ignored the height or its reference would not
  // match the single points.
  for (const Place& place : {Place{40, -105, 0}, Place{40, -105, 0, HeightReference::kEllipsoid},
                             Place{-33.9, 18.4, 3000}}) {
    const BearingCarry c = CarryBearingAt(catalogue, {}, place, 45, then, now);
    const FieldResult fieldThen = calculator.Compute(place, then.decimal_year);
    const FieldResult fieldNow = calculator.Compute(place, now.decimal_year);
    EXPECT_TRUE(SameBits(c.then.declination.declination_deg, fieldThen.values.declination_deg));
    EXPECT_TRUE(SameBits(c.now.declination.declination_deg, fieldNow.values.declination_deg));
    EXPECT_EQ(c.then.model.key, "IGRF14");
    EXPECT_EQ(c.now.model.key, "WMM2025");
    const CarriedBearing expected = CarryBearing(45, c.then.declination, c.now.declination, 5);
    EXPECT_TRUE(SameBits(c.carried.true_bearing_deg, expected.true_bearing_deg));
    EXPECT_TRUE(SameBits(c.carried.magnetic_bearing_deg, expected.magnetic_bearing_deg));
    // A true bearing is the magnetic one plus the declination at the earlier date, brought back
    // into the range of bearings.
    EXPECT_TRUE(SameBits(c.carried.true_bearing_deg,
                         NormalizeBearingDeg(45 + fieldThen.values.declination_deg)));
    // IGRF publishes no error model: nothing is claimed for the carry.
    EXPECT_FALSE(c.carried.magnetic_bearing_uncertainty_deg.has_value());
    // The later date does have an uncertainty, so the missing one above comes from the 1925 side
    // alone: one unknown end leaves the whole carry without a figure.
    ASSERT_TRUE(c.now.declination.declination_uncertainty_deg.has_value());
  }
  // Above mean sea level, as every other computation: at Denver's 1925 the true bearing is
  // 45 + D = 59.47258 (at 0 m above the ellipsoid it is 59.47254).
  const BearingCarry denver = CarryBearingAt(catalogue, {}, {40, -105, 0}, 45, then, now);
  // The two height references differ by 0.00004 degrees here, eight times the tolerance of
  // 0.000005, so using the wrong one fails.
  EXPECT_NEAR(denver.carried.true_bearing_deg, 59.47258, 5e-6);

  // Within one model over part of its span, the carry's uncertainty is in proportion.
  const BearingCarry within = CarryBearingAt(catalogue, {}, {40, -105, 0}, 45,
                                             DateOrYear::Year(2025.5), DateOrYear::Year(2026.75));
  EXPECT_EQ(within.carried.basis, CarriedBearing::Basis::kOneModel);
  ASSERT_TRUE(within.carried.magnetic_bearing_uncertainty_deg.has_value());
  // From 2025.5 to 2026.75 is 1.25 years, and 1.25 / 5 = 0.25, so the carry is expected to have a
  // quarter of the larger of the two declination uncertainties.
  EXPECT_NEAR(*within.carried.magnetic_bearing_uncertainty_deg,
              std::max(*within.then.declination.declination_uncertainty_deg,
                       *within.now.declination.declination_uncertainty_deg) *
                  1.25 / 5,
              1e-12);

  // The same call is refused for one bad input at a time: a bearing that is not a number is an
  // invalid argument, while a date of 1850 and a height of two million kilometres are out of
  // range.
  EXPECT_EQ(ThrownBy([&] {
              CarryBearingAt(catalogue, {}, {40, -105, 0}, kNaN, then, now);
            }).kind,
            ErrorKind::kInvalidArgument);
  EXPECT_EQ(ThrownBy([&] {
              CarryBearingAt(catalogue, {}, {40, -105, 0}, 45, DateOrYear::Year(1850), now);
            }).kind,
            ErrorKind::kOutOfRange);
  EXPECT_EQ(ThrownBy([&] {
              CarryBearingAt(catalogue, {}, {40, -105, 2e9}, 45, then, now);
            }).kind,
            ErrorKind::kOutOfRange);
}

}  // namespace
