// Harmonic terms and the Schmidt semi-normalised Legendre functions. Expected values come from
// direct std::pow / std::cos calls, the closed form of reference_field.h (Rodrigues' formula
// expanded, in long double), hand values and numerical derivatives of the engine's own values.
//
// Notation: phi' geocentric latitude, x = sin(phi'), z = cos(phi'); k = n(n+1)/2 + m.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reference_field.h"
#include "wmm_calculator.h"

namespace {

using kelvor::test::Real;
using kelvor::test::SchmidtDPdLatitude;
using kelvor::test::SchmidtP;

const double kDegree = std::acos(-1.0) / 180;
const double kSentinel = -12345.678;
const std::string kPoleText = "Error:in PcupHigh: derivative cannot be calculated at poles.\r\n";
const std::string kDegreeZeroText = "Error:WMM_PcupHigh Function.\r\n";

constexpr int Index(int n, int m) {
  return n * (n + 1) / 2 + m;
}
constexpr int Terms(int nMax) {
  return (nMax + 1) * (nMax + 2) / 2;
}

struct SeamGuard {
  ~SeamGuard() { kelvor::FailNthAllocation(0); }
};

// Value and derivative arrays with room for degree 20 (231 entries), pre-filled with a sentinel
// so that entries a call must not touch show it.
struct Arrays {
  std::vector<double> P = std::vector<double>(Terms(20), kSentinel);
  std::vector<double> dP = std::vector<double>(Terms(20), kSentinel);
};

// The closed form at x = sin(phi'), with z from x as the engine forms it.
Real ClosedP(int n, int m, double x) {
  return SchmidtP(n, m, x, std::sqrt((1 - Real(x)) * (1 + Real(x))));
}
Real ClosedDP(int n, int m, double x) {
  return SchmidtDPdLatitude(n, m, x, std::sqrt((1 - Real(x)) * (1 + Real(x))));
}

TEST(HarmonicTerms, agree_with_direct_powers_and_multiple_angles) {
  struct Case {
    double lonDeg, radiusKm;
  };
  const Case kCases[] = {
      {37.3, 6500.0}, {-123.4, 2 * 6371.2}, {359.9, 6400.0}, {-180.0, 6356.752}, {181.0, 7371.2}};
  CWMMCalculator calc;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lonDeg) + " deg, " + std::to_string(c.radiusKm) + " km");
    HarmonicTerms terms;
    calc.WMM_ComputeHarmonicTerms(calc.m_ellipsoid, {c.lonDeg, 10.0, c.radiusKm}, 12, terms);
    for (int n = 0; n <= 12; ++n) {
      const double want = std::pow(6371.2 / c.radiusKm, n + 2);
      EXPECT_NEAR(terms.radius_power[n], want, 1e-14 * want) << "n = " << n;
    }
    for (int m = 0; m <= 12; ++m) {
      EXPECT_NEAR(terms.cos_m_lambda[m], std::cos(m * c.lonDeg * kDegree), 1e-13) << "m = " << m;
      EXPECT_NEAR(terms.sin_m_lambda[m], std::sin(m * c.lonDeg * kDegree), 1e-13) << "m = " << m;
    }
  }
}

TEST(HarmonicTerms, longitude_zero_and_the_reference_radius_are_exact) {
  CWMMCalculator calc;
  HarmonicTerms terms;
  calc.WMM_ComputeHarmonicTerms(calc.m_ellipsoid, {0.0, 33.0, 6371.2}, 12, terms);
  for (int i = 0; i <= 12; ++i) {
    EXPECT_EQ(terms.radius_power[i], 1.0) << i;
    EXPECT_EQ(terms.cos_m_lambda[i], 1.0) << i;
    EXPECT_EQ(terms.sin_m_lambda[i], 0.0) << i;
  }
}

TEST(HarmonicTerms, degree_zero_writes_only_its_own_entries_and_the_first_multiple) {
  CWMMCalculator calc;
  HarmonicTerms terms;
  for (int i = 0; i <= 12; ++i)
    terms.radius_power[i] = terms.cos_m_lambda[i] = terms.sin_m_lambda[i] = kSentinel;
  calc.WMM_ComputeHarmonicTerms(calc.m_ellipsoid, {90.0, 0.0, 2 * 6371.2}, 0, terms);
  EXPECT_EQ(terms.radius_power[0], 0.25);
  EXPECT_EQ(terms.cos_m_lambda[0], 1.0);
  EXPECT_EQ(terms.sin_m_lambda[0], 0.0);
  EXPECT_NEAR(terms.cos_m_lambda[1], 0.0, 1e-16);
  EXPECT_EQ(terms.sin_m_lambda[1], 1.0);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(terms.radius_power[i], kSentinel) << i;
  for (int i = 2; i <= 12; ++i) {
    EXPECT_EQ(terms.cos_m_lambda[i], kSentinel) << i;
    EXPECT_EQ(terms.sin_m_lambda[i], kSentinel) << i;
  }
}

TEST(PcupLow, degree_two_at_thirty_degrees_gives_the_hand_values) {
  // x = 1/2, z = sqrt(3)/2: P20 = (3x^2 - 1)/2, P21 = sqrt(3) x z, P22 = sqrt(3)/2 z^2, and
  // their derivatives along the latitude (dx = z dphi', dz = -x dphi').
  CWMMCalculator calc;
  Arrays a;
  ASSERT_TRUE(calc.WMM_PcupLow(a.P.data(), a.dP.data(), 0.5, 2));
  const double wantP[] = {1, 0.5, 0.8660254, -0.125, 0.75, 0.6495191};
  const double wantDP[] = {0, 0.8660254, -0.5, 1.2990381, 0.8660254, -0.75};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(a.P[k], wantP[k], 5e-8) << k;
    EXPECT_NEAR(a.dP[k], wantDP[k], 5e-8) << k;
  }
  EXPECT_EQ(a.P[6], kSentinel);
  EXPECT_EQ(a.dP[6], kSentinel);
}

TEST(PcupLow, agrees_with_the_closed_form_at_every_degree_and_order_poles_included) {
  const double kX[] = {-1.0, -0.9999999, -0.7, -0.37, 0.0, 0.2, 0.5, 0.9, 0.9999999999, 1.0};
  CWMMCalculator calc;
  for (double x : kX) {
    SCOPED_TRACE("x = " + std::to_string(x));
    Arrays a;
    ASSERT_TRUE(calc.WMM_PcupLow(a.P.data(), a.dP.data(), x, 12));
    for (int n = 0; n <= 12; ++n) {
      for (int m = 0; m <= n; ++m) {
        const int k = Index(n, m);
        EXPECT_NEAR(a.P[k], double(ClosedP(n, m, x)), 1e-13) << "P(" << n << "," << m << ")";
        EXPECT_NEAR(a.dP[k], double(ClosedDP(n, m, x)), 1e-12) << "dP(" << n << "," << m << ")";
      }
    }
    EXPECT_EQ(a.P[Terms(12)], kSentinel);
  }
  EXPECT_EQ(calc.m_log, "");
}

TEST(PcupLow, squares_over_each_degree_add_up_to_one) {
  CWMMCalculator calc;
  for (int i = -20; i <= 20; ++i) {
    const double x = i / 20.0;
    Arrays a;
    ASSERT_TRUE(calc.WMM_PcupLow(a.P.data(), a.dP.data(), x, 12));
    for (int n = 0; n <= 12; ++n) {
      double sum = 0;
      for (int m = 0; m <= n; ++m) sum += a.P[Index(n, m)] * a.P[Index(n, m)];
      EXPECT_NEAR(sum, 1.0, 1e-13) << "x = " << x << ", n = " << n;
    }
  }
}

TEST(PcupLow, derivative_is_with_respect_to_the_geocentric_latitude_in_radians) {
  // Central difference of the engine's own values over +-1e-5 rad of latitude: the truncation
  // h^2/6 |P'''| stays below h^2 n^3 / 6 = 2.9e-8 (|P| <= 1, varying no faster than cos(n phi')),
  // the rounding near 1e-16 / 1e-5. A derivative with respect to x or to the colatitude would
  // differ by a factor z or by its sign.
  const double h = 1e-5;
  CWMMCalculator calc;
  for (double latDeg : {-60.0, -10.0, 0.0, 25.0, 45.0, 80.0}) {
    SCOPED_TRACE("phi' = " + std::to_string(latDeg));
    const double phi = latDeg * kDegree;
    Arrays at, up, down;
    ASSERT_TRUE(calc.WMM_PcupLow(at.P.data(), at.dP.data(), std::sin(phi), 12));
    ASSERT_TRUE(calc.WMM_PcupLow(up.P.data(), up.dP.data(), std::sin(phi + h), 12));
    ASSERT_TRUE(calc.WMM_PcupLow(down.P.data(), down.dP.data(), std::sin(phi - h), 12));
    for (int k = 0; k < Terms(12); ++k)
      EXPECT_NEAR(at.dP[k], (up.P[k] - down.P[k]) / (2 * h), 5e-8) << "k = " << k;
  }
}

TEST(PcupLow, poles_leave_only_the_order_zero_terms_all_finite) {
  CWMMCalculator calc;
  for (double x : {1.0, -1.0}) {
    SCOPED_TRACE("x = " + std::to_string(x));
    Arrays a;
    ASSERT_TRUE(calc.WMM_PcupLow(a.P.data(), a.dP.data(), x, 12));
    for (int n = 0; n <= 12; ++n) {
      // P(n,0)(+-1) = (+-1)^n up to the rounding of the Schmidt factors; the higher orders carry
      // z^m with z exactly 0.
      EXPECT_NEAR(a.P[Index(n, 0)], std::pow(x, n), 1e-14) << n;
      for (int m = 1; m <= n; ++m) EXPECT_EQ(a.P[Index(n, m)], 0.0) << n << "," << m;
      for (int m = 0; m <= n; ++m) EXPECT_TRUE(std::isfinite(a.dP[Index(n, m)])) << n << "," << m;
    }
  }
}

TEST(PcupLow, degree_zero_writes_entry_zero_only) {
  CWMMCalculator calc;
  Arrays a;
  EXPECT_TRUE(calc.WMM_PcupLow(a.P.data(), a.dP.data(), 0.3, 0));
  EXPECT_EQ(a.P[0], 1.0);
  EXPECT_EQ(a.dP[0], 0.0);
  EXPECT_EQ(a.P[1], kSentinel);
  EXPECT_EQ(a.dP[1], kSentinel);
}

TEST(AssociatedLegendre, degrees_above16_use_the_scaled_recursion_except_near_the_poles) {
  // Which recursion ran shows through the allocation seam: failing the first allocation makes
  // PcupLow log code 19 and PcupHigh code 18.
  const std::string kLow = CWMMCalculator::WMM_ErrorText(19);
  const std::string kHigh = CWMMCalculator::WMM_ErrorText(18);
  struct Case {
    int nMax;
    double latDeg;
    const std::string& want;
  };
  const Case kCases[] = {
      {12, 30.0, kLow},    {12, 90.0, kLow},   {16, 30.0, kLow},
      {17, 30.0, kHigh},   {17, -45.0, kHigh}, {17, 89.99, kHigh},  // 1 - x = 1.5e-8
      {17, 89.9999, kLow}, {17, 90.0, kLow},   {17, -90.0, kLow},   // 1 - |x| < 1e-10
      {20, 0.0, kHigh},
  };
  SeamGuard guard;
  for (const auto& c : kCases) {
    SCOPED_TRACE("nMax " + std::to_string(c.nMax) + " at " + std::to_string(c.latDeg));
    CWMMCalculator calc;
    LegendreTable table{std::make_unique<double[]>(Terms(20)),
                        std::make_unique<double[]>(Terms(20))};
    kelvor::FailNthAllocation(1);
    EXPECT_FALSE(calc.WMM_AssociatedLegendre({0.0, c.latDeg, 6371.2}, c.nMax, table));
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(calc.m_log, c.want);

    // And without the seam, whichever recursion ran gives the closed form's values.
    ASSERT_TRUE(calc.WMM_AssociatedLegendre({0.0, c.latDeg, 6371.2}, c.nMax, table));
    const double x = std::sin(c.latDeg * kDegree);
    // PcupHigh divides differences of its values by z, which magnifies their rounding by 1/z^2
    // near a pole (3e-8 at 89.99 degrees).
    const double z2 = (1 - x) * (1 + x);
    const double dpTolerance = 1e-11 + (z2 > 0 ? 1e-15 / z2 : 0.0);
    for (int n = 0; n <= c.nMax; ++n) {
      for (int m = 0; m <= n; ++m) {
        const int k = Index(n, m);
        EXPECT_NEAR(table.Pcup[k], double(ClosedP(n, m, x)), 1e-12) << n << "," << m;
        EXPECT_NEAR(table.dPcup[k], double(ClosedDP(n, m, x)), dpTolerance) << n << "," << m;
      }
    }
  }
}

TEST(PcupHigh, exact_poles_fail_with_their_text_and_leave_the_arrays_untouched) {
  for (double x : {1.0, -1.0}) {
    SCOPED_TRACE("x = " + std::to_string(x));
    CWMMCalculator calc;
    calc.m_log = "earlier\r\n";
    Arrays a;
    EXPECT_FALSE(calc.WMM_PcupHigh(a.P.data(), a.dP.data(), x, 12));
    EXPECT_EQ(calc.m_log, "earlier\r\n" + kPoleText);
    for (int k = 0; k < Terms(20); ++k) {
      EXPECT_EQ(a.P[k], kSentinel) << k;
      EXPECT_EQ(a.dP[k], kSentinel) << k;
    }
  }
}

TEST(PcupHigh, degree_zero_fails_after_writing_entry_zero) {
  CWMMCalculator calc;
  calc.m_log = "earlier\r\n";
  Arrays a;
  EXPECT_FALSE(calc.WMM_PcupHigh(a.P.data(), a.dP.data(), 0.37, 0));
  EXPECT_EQ(calc.m_log, "earlier\r\n" + kDegreeZeroText);
  EXPECT_EQ(a.P[0], 1.0);
  EXPECT_EQ(a.dP[0], 0.0);
  EXPECT_EQ(a.P[1], kSentinel);
  EXPECT_EQ(a.dP[1], kSentinel);
}

TEST(PcupHigh, degree_one_gives_x_and_z_like_pcup_low) {
  CWMMCalculator calc;
  for (double x : {0.37, -0.8, 0.0, 0.999}) {
    SCOPED_TRACE("x = " + std::to_string(x));
    const double z = std::sqrt((1 - x) * (1 + x));
    Arrays a;
    ASSERT_TRUE(calc.WMM_PcupHigh(a.P.data(), a.dP.data(), x, 1));
    EXPECT_EQ(a.P[0], 1.0);
    EXPECT_EQ(a.P[1], x);
    EXPECT_NEAR(a.P[2], z, 1e-15);  // through the 1e-280 scaling
    EXPECT_EQ(a.dP[0], 0.0);
    EXPECT_EQ(a.dP[1], z);
    EXPECT_NEAR(a.dP[2], -x, 1e-15);
    EXPECT_EQ(a.P[3], kSentinel);
  }
}

TEST(PcupHigh, agrees_with_pcup_low_and_the_closed_form_up_to_degree20) {
  const double x = 0.37;
  for (int nMax : {12, 20}) {
    SCOPED_TRACE("nMax " + std::to_string(nMax));
    CWMMCalculator calc;
    Arrays high, low;
    ASSERT_TRUE(calc.WMM_PcupHigh(high.P.data(), high.dP.data(), x, nMax));
    ASSERT_TRUE(calc.WMM_PcupLow(low.P.data(), low.dP.data(), x, nMax));
    for (int n = 0; n <= nMax; ++n) {
      for (int m = 0; m <= n; ++m) {
        const int k = Index(n, m);
        EXPECT_NEAR(high.P[k], low.P[k], 1e-9) << n << "," << m;
        EXPECT_NEAR(high.dP[k], low.dP[k], 1e-9) << n << "," << m;
        EXPECT_NEAR(high.P[k], double(ClosedP(n, m, x)), 1e-12) << n << "," << m;
        EXPECT_NEAR(high.dP[k], double(ClosedDP(n, m, x)), 1e-11) << n << "," << m;
      }
    }
    if (nMax < 20) {
      EXPECT_EQ(high.P[Terms(nMax)], kSentinel);
    }
    EXPECT_EQ(calc.m_log, "");
  }
}

TEST(LegendreAllocationFailure, pcup_low_factor_array_gives_code19_and_entry_zero_only) {
  SeamGuard guard;
  CWMMCalculator calc;
  calc.m_log = "earlier\r\n";
  Arrays a;
  kelvor::FailNthAllocation(1);
  EXPECT_FALSE(calc.WMM_PcupLow(a.P.data(), a.dP.data(), 0.5, 12));
  kelvor::FailNthAllocation(0);
  EXPECT_EQ(calc.m_log, "earlier\r\n" + CWMMCalculator::WMM_ErrorText(19));
  EXPECT_EQ(a.P[0], 1.0);
  EXPECT_EQ(a.dP[0], 0.0);
  for (int k = 1; k < Terms(20); ++k) {
    EXPECT_EQ(a.P[k], kSentinel) << k;
    EXPECT_EQ(a.dP[k], kSentinel) << k;
  }
}

TEST(LegendreAllocationFailure, each_pcup_high_temporary_gives_code18_once_and_touches_nothing) {
  SeamGuard guard;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("failing temporary " + std::to_string(n));
    CWMMCalculator calc;
    Arrays a;
    kelvor::FailNthAllocation(n);
    EXPECT_FALSE(calc.WMM_PcupHigh(a.P.data(), a.dP.data(), 0.37, 20));
    kelvor::FailNthAllocation(0);
    EXPECT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(18));
    for (int k = 0; k < Terms(20); ++k) {
      EXPECT_EQ(a.P[k], kSentinel) << k;
      EXPECT_EQ(a.dP[k], kSentinel) << k;
    }
  }
}

}  // namespace
