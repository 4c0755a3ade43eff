// The point computation: the field and its yearly change at a geodetic point, compared with an
// independent evaluation of the same coefficients (reference_field.h: closed-form Legendre
// functions, the potential's gradient by finite differences, the geodetic frame from ECEF), and
// the element formulas compared with hand values and with numerical derivatives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "point_evaluation.h"
#include "reference_field.h"
#include "wmm_calculator.h"

namespace {

using kelvor::test::ElementsOf;
using kelvor::test::Real;
using kelvor::test::ReferenceElements;
using kelvor::test::ReferenceVector;

struct SeamGuard {
  ~SeamGuard() { kelvor::FailNthAllocation(0); }
};

// A difference of two angles in degrees, brought into [-180, 180).
double AngleDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d >= 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

// Sixteen distinct values, so that any field a failed computation wrote would show.
FieldElements Sentinels() {
  return {-1000, -1001, -1002, -1003, -1004, -1005, -1006, -1007,
          -1008, -1009, -1010, -1011, -1012, -1013, -1014, -1015};
}

bool SameBits(const FieldElements& a, const FieldElements& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ComputeElements, hand_values) {
  struct Case {
    const char* name;
    FieldVector field;
    double D, I, H, F;
  };
  const Case kCases[] = {
      // H = 20000, F = sqrt(20000^2 + 40000^2), I = atan(2).
      {"north and down", {20000, 0, 40000}, 0, 63.43494882292201, 20000, std::sqrt(2e9)},
      {"negative east is west", {1000, -1000, 0}, -45, 0, std::sqrt(2e6), std::sqrt(2e6)},
      {"south with +0 east is 180", {-5000, +0.0, -5000}, 180, -45, 5000, std::sqrt(5e7)},
      {"upward field", {3000, 4000, -5000}, 53.13010235415598, -45, 5000, std::sqrt(5e7)},
  };
  CWMMCalculator calc;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FieldElements e = Sentinels();
    calc.WMM_ComputeElements(c.field, e);
    EXPECT_EQ(e.north, c.field.Bx);
    EXPECT_EQ(e.east, c.field.By);
    EXPECT_EQ(e.down, c.field.Bz);
    EXPECT_NEAR(e.declination, c.D, 1e-12);
    EXPECT_NEAR(e.inclination, c.I, 1e-12);
    EXPECT_NEAR(e.horizontal_intensity, c.H, 1e-9);
    EXPECT_NEAR(e.total_intensity, c.F, 1e-9);
    EXPECT_EQ(e.grid_variation, Sentinels().grid_variation);
  }
}

TEST(ComputeSecularVariation, rates_are_the_derivatives_of_the_elements) {
  // The elements by their definitions (long double) at B - dt dB/dt and B + dt dB/dt; their
  // central difference is the rate to ~1e-12 of its size.
  struct Case {
    const char* name;
    FieldVector field, rate;
  };
  const Case kCases[] = {
      {"north-east-down", {20000, 3000, 40000}, {20, -50, 80}},
      {"southern hemisphere, field up", {15000, -8000, -35000}, {-30, 10, 90}},
      {"pointing south, D near 180", {-12000, 40, 25000}, {5, 60, -20}},
      {"weak horizontal field", {50, -30, 60000}, {10, 10, 10}},
  };
  const Real dt = 1e-3L;
  CWMMCalculator calc;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FieldElements e = Sentinels();
    calc.WMM_ComputeElements(c.field, e);
    calc.WMM_ComputeSecularVariation(c.rate, e);
    auto along = [&](Real t) {
      return ElementsOf(ReferenceVector{c.field.Bx + t * c.rate.Bx, c.field.By + t * c.rate.By,
                                        c.field.Bz + t * c.rate.Bz});
    };
    const ReferenceElements before = along(-dt), after = along(dt);
    const auto rate = [&](Real ReferenceElements::*f) {
      return double((after.*f - before.*f) / (2 * dt));
    };
    EXPECT_EQ(e.north_rate, c.rate.Bx);
    EXPECT_EQ(e.east_rate, c.rate.By);
    EXPECT_EQ(e.down_rate, c.rate.Bz);
    EXPECT_NEAR(e.horizontal_intensity_rate, rate(&ReferenceElements::H), 1e-7);
    EXPECT_NEAR(e.total_intensity_rate, rate(&ReferenceElements::F), 1e-7);
    const double dD = AngleDifference(double(after.D), double(before.D)) / double(2 * dt);
    EXPECT_NEAR(e.declination_rate, dD, 1e-7 * std::max(1.0, std::fabs(dD)));
    EXPECT_NEAR(e.inclination_rate, rate(&ReferenceElements::I), 1e-9);
    EXPECT_EQ(e.grid_variation_rate, e.declination_rate);
    EXPECT_EQ(e.grid_variation, Sentinels().grid_variation);
  }
}

// The independent comparison, over both hemispheres, the equator, the poles and 0.0001 degrees
// from them, heights 0, 100 and 1000 km, and longitudes on and beyond +-180 and 360, at the
// model's epoch and near its end. The reference's own error is below 1e-5 nT (it agrees with an
// analytic gradient to that level), so the tolerances measure the engine.
TEST(ComputeField, agrees_with_an_independent_gradient_of_the_potential) {
  struct Point {
    const char* name;
    double lat, lon, heightKm;
  };
  const Point kPoints[] = {
      {"equator at Greenwich", 0, 0, 0},
      {"equator 120 E, 100 km", 0, 120, 100},
      {"45 N 75 W", 45, -75, 0},
      {"45 S 150 E, 1000 km", -45, 150, 1000},
      {"33.9 S 18.4 E", -33.9, 18.4, 0},
      {"60 N 30 E, 100 km", 60, 30, 100},
      {"70 S at longitude 360", -70, 360, 0},
      {"89.9999 N", 89.9999, 45, 0},
      {"89.9999 S, 1000 km", -89.9999, -120, 1000},
      {"north pole", 90, 0, 0},
      {"north pole along 77 E, 1000 km", 90, 77, 1000},
      {"south pole, 100 km", -90, 0, 100},
      {"south pole along 150 W", -90, -150, 0},
      {"longitude 180", 20, 180, 0},
      {"longitude -180, 100 km", -20, -180, 100},
      {"longitude 360, 1000 km", 10, 360, 1000},
  };
  const double kYears[] = {2010.0, 2014.5};
  const double kNt = 1e-3;       // nT and nT/yr
  const double kDegrees = 1e-5;  // degrees and degrees/yr

  kelvor::test::ReferenceModel reference;
  ASSERT_TRUE(kelvor::test::ReadReferenceModel(GetModuleDirectory() + "WMM.COF", reference));
  CWMMCalculator calc;
  ASSERT_TRUE(calc.m_ok) << calc.m_log;

  double worstNt = 0, worstDeg = 0, worstRateNt = 0, worstRateDeg = 0;
  for (const double year : kYears) {
    for (const auto& p : kPoints) {
      SCOPED_TRACE(std::string(p.name) + " in " + std::to_string(year));
      ASSERT_TRUE(kelvor::test::EvaluateAt(calc, year, p.lat, p.lon, p.heightKm));
      const auto want = kelvor::test::ReferenceEvaluate(reference, year, p.lat, p.lon, p.heightKm);
      const FieldElements& e = calc.m_elements;
      const struct {
        const char* name;
        double got;
        Real want;
        bool angle, rate;
      } kChecks[] = {
          {"X", e.north, want.value.X, false, false},
          {"Y", e.east, want.value.Y, false, false},
          {"Z", e.down, want.value.Z, false, false},
          {"H", e.horizontal_intensity, want.value.H, false, false},
          {"F", e.total_intensity, want.value.F, false, false},
          {"D", e.declination, want.value.D, true, false},
          {"I", e.inclination, want.value.I, true, false},
          {"Xdot", e.north_rate, want.rate.X, false, true},
          {"Ydot", e.east_rate, want.rate.Y, false, true},
          {"Zdot", e.down_rate, want.rate.Z, false, true},
          {"Hdot", e.horizontal_intensity_rate, want.rate.H, false, true},
          {"Fdot", e.total_intensity_rate, want.rate.F, false, true},
          {"Ddot", e.declination_rate, want.rate.D, true, true},
          {"Idot", e.inclination_rate, want.rate.I, true, true},
      };
      for (const auto& check : kChecks) {
        const double miss = std::fabs(check.got - double(check.want));
        EXPECT_LE(miss, check.angle ? kDegrees : kNt)
            << check.name << ": engine " << check.got << ", reference " << double(check.want);
        double& worst = check.angle ? (check.rate ? worstRateDeg : worstDeg)
                                    : (check.rate ? worstRateNt : worstNt);
        worst = std::max(worst, miss);
      }
    }
  }
  RecordProperty("largest_nT", std::to_string(worstNt));
  RecordProperty("largest_degrees", std::to_string(worstDeg));
  RecordProperty("largest_rate_nT_per_year", std::to_string(worstRateNt));
  RecordProperty("largest_rate_degrees_per_year", std::to_string(worstRateDeg));
  std::printf(
      "largest engine-reference disagreement: %.2e nT, %.2e deg; rates %.2e nT/yr, "
      "%.2e deg/yr\n",
      worstNt, worstDeg, worstRateNt, worstRateDeg);
}

TEST(ComputeField, is_its_public_steps_taken_one_by_one_to_the_bit) {
  // The computation may sum the main field and its rate in one pass; it must give exactly what
  // the public steps give one after the other, with equal and with unequal degrees of the two
  // coefficient sets, and at the poles where the east sums take their special form.
  struct Case {
    double lat, lon, heightKm;
  };
  const Case kCases[] = {{0, 0, 0},  {45, 10, 0},      {-33.9, 151.2, 100}, {89.9999, 60, 0},
                         {90, 0, 0}, {-90, 123, 1000}, {-62.5, -179.9, 5},  {12.3, 359.9, 0.5}};
  for (const int secularDegree : {12, 7}) {
    CWMMCalculator calc;
    ASSERT_TRUE(calc.CoefficientsLoaded());
    calc.m_model->n_max_secvar = secularDegree;
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::to_string(secularDegree) + " at " + std::to_string(c.lat) + ", " +
                   std::to_string(c.lon));
      ASSERT_TRUE(kelvor::test::EvaluateAt(calc, 2013.25, c.lat, c.lon, c.heightKm));
      const FieldElements together = calc.m_elements;

      MagneticModel& model = *calc.m_timedModel;
      const auto table = calc.WMM_AllocateLegendreFunctionMemory();
      ASSERT_TRUE(table);
      HarmonicTerms terms;
      calc.WMM_ComputeHarmonicTerms(calc.m_ellipsoid, calc.m_spherical, model.n_max, terms);
      ASSERT_TRUE(calc.WMM_AssociatedLegendre(calc.m_spherical, model.n_max, *table));
      FieldVector field, rate;
      ASSERT_TRUE(calc.WMM_Summation(*table, model, terms, calc.m_spherical, field));
      ASSERT_TRUE(calc.WMM_SecVarSummation(*table, model, terms, calc.m_spherical, rate));
      // Into the geodetic frame: a rotation about the east axis by psi = phi' - phi.
      const double psi =
          (calc.m_spherical.geocentric_latitude - calc.m_geodetic.latitude) * std::acos(-1.0) / 180;
      const auto rotate = [&](const FieldVector& v) {
        return FieldVector{v.Bx * std::cos(psi) - v.Bz * std::sin(psi), v.By,
                           v.Bx * std::sin(psi) + v.Bz * std::cos(psi)};
      };
      FieldElements stepwise;
      calc.WMM_ComputeElements(rotate(field), stepwise);
      calc.WMM_ComputeSecularVariation(rotate(rate), stepwise);
      EXPECT_TRUE(SameBits(together, stepwise));
      EXPECT_EQ(calc.m_log, "");
    }
  }
}

TEST(ComputeField, failures_before_the_sums_leave_the_elements_untouched) {
  // One field computation allocates, in order: the Legendre table record, its value array, its
  // derivative array, then PcupLow's factor array; failing any of them ends it with false.
  struct Case {
    int allocation, code;
  };
  const Case kCases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 19}};
  SeamGuard guard;
  for (const auto& c : kCases) {
    SCOPED_TRACE("allocation " + std::to_string(c.allocation));
    CWMMCalculator calc;
    ASSERT_EQ(calc.m_log, "");
    calc.m_elements = Sentinels();
    kelvor::FailNthAllocation(c.allocation);
    EXPECT_FALSE(kelvor::test::EvaluateAt(calc, 2012.0, 45.0, 10.0, 0.0));
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(c.code));
    EXPECT_TRUE(SameBits(calc.m_elements, Sentinels()));
    // The seam was consumed by the failing allocation, and the next computation succeeds.
    EXPECT_TRUE(kelvor::test::EvaluateAt(calc, 2012.0, 45.0, 10.0, 0.0));
    EXPECT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(c.code));
  }
}

TEST(ComputeField, pole_sums_without_memory_are_logged_and_the_computation_goes_on) {
  // At geodetic 90 the geocentric latitude is 90 as well; the fifth and sixth allocations are the
  // pole sums' arrays (main field, then yearly change). Without them the east sums stay
  // undivided, which is exactly 0 at the pole.
  struct Case {
    int allocation, code;
    bool mainEastZero, rateEastZero;
  };
  const Case kCases[] = {{5, 14, true, false}, {6, 15, false, true}};
  SeamGuard guard;
  for (const auto& c : kCases) {
    SCOPED_TRACE("allocation " + std::to_string(c.allocation));
    CWMMCalculator calc;
    ASSERT_TRUE(kelvor::test::EvaluateAt(calc, 2012.0, 90.0, 30.0, 0.0));
    const FieldElements complete = calc.m_elements;
    ASSERT_NE(complete.east, 0.0);
    ASSERT_NE(complete.east_rate, 0.0);
    kelvor::FailNthAllocation(c.allocation);
    EXPECT_TRUE(kelvor::test::EvaluateAt(calc, 2012.0, 90.0, 30.0, 0.0));
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(c.code));
    EXPECT_EQ(calc.m_elements.north, complete.north);
    EXPECT_EQ(calc.m_elements.down, complete.down);
    EXPECT_EQ(calc.m_elements.east, c.mainEastZero ? 0.0 : complete.east);
    EXPECT_EQ(calc.m_elements.east_rate, c.rateEastZero ? 0.0 : complete.east_rate);
  }
}

}  // namespace
