// A magnetic bearing carried between dates: the bearings, their uncertainties under one model and
// two, and the refusal of values that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "kelvor/bearing.h"
#include "kelvor/error.h"

namespace {

using kelvor::geomag::CarriedBearing;
using kelvor::geomag::CarryBearing;
using kelvor::geomag::DatedDeclination;
using kelvor::geomag::NormalizeBearingDeg;
using Basis = CarriedBearing::Basis;

TEST(CarryBearing, carries_a_bearing_to_another_date_and_back) {
  // 45 magnetic with D = -10 then is 35 true; with D = 5 now that is 30 magnetic.
  const CarriedBearing forward = CarryBearing(45, {2000, -10, {}, "A"}, {2010, 5, {}, "B"}, 5);
  EXPECT_DOUBLE_EQ(forward.true_bearing_deg, 35);
  EXPECT_DOUBLE_EQ(forward.magnetic_bearing_deg, 30);
  const CarriedBearing back =
      CarryBearing(forward.magnetic_bearing_deg, {2010, 5, {}, "B"}, {2000, -10, {}, "A"}, 5);
  EXPECT_DOUBLE_EQ(back.true_bearing_deg, 35);
  EXPECT_DOUBLE_EQ(back.magnetic_bearing_deg, 45);
  // Across north: 355 magnetic with D = +10 is 5 true, and 25 magnetic with D = -20.
  const CarriedBearing wrap = CarryBearing(355, {2000, 10, {}, "A"}, {2000, -20, {}, "A"}, 5);
  EXPECT_DOUBLE_EQ(wrap.true_bearing_deg, 5);
  EXPECT_DOUBLE_EQ(wrap.magnetic_bearing_deg, 25);
  EXPECT_EQ(wrap.basis, Basis::kNone);
  EXPECT_FALSE(wrap.magnetic_bearing_uncertainty_deg);
}

// One model's error at a place is one error on both dates: a carry over no time has none, one
// over the model's whole span the larger sigma; two models' errors add as independent ones.
TEST(CarryBearing, counts_one_models_error_once_and_two_models_as_independent) {
  struct Case {
    const char* what;
    DatedDeclination then, now;
    std::optional<double> sigma;
    Basis basis;
  };
  const Case kCases[] = {
      {"no time",
       {2026, 7.6, 0.37, "WMM2025"},
       {2026, 7.6, 0.37, "WMM2025"},
       0.0,
       Basis::kOneModel},
      {"a year of five",
       {2026, 7.6, 0.30, "WMM2025"},
       {2027, 7.5, 0.40, "WMM2025"},
       0.40 / 5,
       Basis::kOneModel},
      {"backwards",
       {2029.5, 7.6, 0.5, "WMM2025"},
       {2025.5, 7.5, 0.5, "WMM2025"},
       0.5 * 4 / 5,
       Basis::kOneModel},
      {"two models",
       {2022, 7.6, 0.3, "WMM2020"},
       {2026, 7.5, 0.4, "WMM2025"},
       0.5,
       Basis::kTwoModels},
      {"none then",
       {1950, 14, std::nullopt, "IGRF14"},
       {2026, 7.6, 0.37, "WMM2025"},
       std::nullopt,
       Basis::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const CarriedBearing carried = CarryBearing(45, c.then, c.now, 5);
    EXPECT_EQ(carried.basis, c.basis);
    EXPECT_EQ(carried.true_bearing_uncertainty_deg, c.then.declination_uncertainty_deg);
    ASSERT_EQ(carried.magnetic_bearing_uncertainty_deg.has_value(), c.sigma.has_value());
    if (c.sigma) {
      EXPECT_NEAR(*carried.magnetic_bearing_uncertainty_deg, *c.sigma, 1e-15);
    }
  }
}

TEST(CarryBearing, refuses_what_is_not_a_number) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const DatedDeclination good{2026, 7.6, 0.37, "WMM2025"};
  EXPECT_THROW(CarryBearing(nan, good, good, 5), kelvor::geomag::Error);
  EXPECT_THROW(CarryBearing(45, {2026, inf, {}, "A"}, good, 5), kelvor::geomag::Error);
  EXPECT_THROW(CarryBearing(45, good, {nan, 7.6, {}, "A"}, 5), kelvor::geomag::Error);
  EXPECT_THROW(CarryBearing(45, good, {2026, 7.6, -0.1, "A"}, 5), kelvor::geomag::Error);
  EXPECT_THROW(CarryBearing(45, good, good, 0), kelvor::geomag::Error);
  try {
    NormalizeBearingDeg(nan);
    ADD_FAILURE() << "no error";
  } catch (const kelvor::geomag::Error& e) {
    EXPECT_EQ(e.kind(), kelvor::geomag::ErrorKind::kInvalidArgument);
    EXPECT_STREQ(e.what(), "the bearing is not a finite number");
  }
  // The circle's ends: 360 is 0, -0 is 0, -10 is 350, and a hair below 0 is 0, not 360.
  EXPECT_EQ(NormalizeBearingDeg(360), 0);
  EXPECT_FALSE(std::signbit(NormalizeBearingDeg(-0.0)));
  EXPECT_EQ(NormalizeBearingDeg(-10), 350);
  EXPECT_EQ(NormalizeBearingDeg(-1e-17), 0);
}

}  // namespace
