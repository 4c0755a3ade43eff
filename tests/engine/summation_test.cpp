// The spherical harmonic sums of the main field and its yearly change, in the geocentric
// spherical frame, with their pole variants. Expected vectors are derived by hand from one
// coefficient at a time:
//   g(1,0): V = a (a/r)^2 g cos(theta), so Bx = -g cos(phi'), By = 0, Bz = -2 g sin(phi') at r = a;
//   g(1,1), h(1,1): By = (g sin(lambda) - h cos(lambda)) (a/r)^3, at every latitude, poles
//   included.
//
// Notation: phi' geocentric latitude, lambda longitude (degrees in the records); re = 6371.2 km.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "wmm_calculator.h"

namespace {

constexpr int Index(int n, int m) {
  return n * (n + 1) / 2 + m;
}

const double kRe = 6371.2;

struct SeamGuard {
  ~SeamGuard() { kelvor::FailNthAllocation(0); }
};

// A calculator for its operations, a degree-12 model whose coefficients are all 0 until a test
// sets them, and the per-point records the sums read.
class SummationTest : public ::testing::Test {
 protected:
  SummationTest() {
    for (auto* array : {&model.main_g, &model.main_h, &model.secvar_g, &model.secvar_h})
      *array = std::make_unique<double[]>(kelvor::kModelArraySize);
    model.n_max = model.n_max_secvar = 12;
    table = calc.WMM_AllocateLegendreFunctionMemory();
  }

  // Prepares the harmonic terms and Legendre functions of a point.
  void At(double latDeg, double lonDeg, double radiusKm = kRe) {
    point = {lonDeg, latDeg, radiusKm};
    calc.WMM_ComputeHarmonicTerms(calc.m_ellipsoid, point, 12, terms);
    ASSERT_TRUE(calc.WMM_AssociatedLegendre(point, 12, *table));
  }

  FieldVector Main(bool* ok = nullptr) {
    FieldVector v{-1, -1, -1};
    const bool result = calc.WMM_Summation(*table, model, terms, point, v);
    if (ok) *ok = result;
    return v;
  }
  FieldVector SecVar(bool* ok = nullptr) {
    FieldVector v{-1, -1, -1};
    const bool result = calc.WMM_SecVarSummation(*table, model, terms, point, v);
    if (ok) *ok = result;
    return v;
  }

  void FillRandom(unsigned seed, double amplitude) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    for (int k = 1; k < Index(13, 0); ++k) {
      model.main_g[k] = uniform(random);
      model.main_h[k] = uniform(random);
      model.secvar_g[k] = uniform(random) / 100;
      model.secvar_h[k] = uniform(random) / 100;
    }
    // h(n, 0) multiplies sin(0) and is 0 in every published model.
    for (int n = 1; n <= 12; ++n) model.main_h[Index(n, 0)] = model.secvar_h[Index(n, 0)] = 0;
  }

  CWMMCalculator calc;
  MagneticModel model;
  std::unique_ptr<LegendreTable> table;
  HarmonicTerms terms;
  SphericalPoint point;
};

TEST_F(SummationTest, single_coefficients_give_the_hand_derived_vectors) {
  struct Case {
    const char* name;
    int n, m;
    double g, h;
    double latDeg, lonDeg, radiusKm;
    FieldVector want;
  };
  const double r45 = std::sqrt(0.5);
  const Case kCases[] = {
      {"g10 at the equator", 1, 0, -30000, 0, 0, 0, kRe, {30000, 0, 0}},
      {"g10 at 45", 1, 0, -30000, 0, 45, 0, kRe, {30000 * r45, 0, 60000 * r45}},
      {"g10 at the north pole", 1, 0, -30000, 0, 90, 0, kRe, {0, 0, 60000}},
      {"g10 at the south pole", 1, 0, -30000, 0, -90, 0, kRe, {0, 0, -60000}},
      {"g10 at twice the radius", 1, 0, -30000, 0, 0, 0, 2 * kRe, {3750, 0, 0}},
      {"h11 at the equator", 1, 1, 0, 500, 0, 0, kRe, {0, -500, 0}},
      {"h11 at the north pole", 1, 1, 0, 500, 90, 0, kRe, {0, -500, 0}},
      {"g11 at lambda 90, north pole", 1, 1, -1000, 0, 90, 90, kRe, {0, -1000, 0}},
      {"g11 at lambda 90, south pole", 1, 1, -1000, 0, -90, 90, kRe, {0, -1000, 0}},
      {"g11 at lambda 90, 60 N", 1, 1, -1000, 0, 60, 90, kRe, {0, -1000, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same coefficient as a main-field term and as a rate: the two sums share every step.
    for (const bool secular : {false, true}) {
      SCOPED_TRACE(secular ? "secular variation" : "main field");
      for (auto* array : {&model.main_g, &model.main_h, &model.secvar_g, &model.secvar_h})
        std::fill_n(array->get(), kelvor::kModelArraySize, 0.0);
      (secular ? model.secvar_g : model.main_g)[Index(c.n, c.m)] = c.g;
      (secular ? model.secvar_h : model.main_h)[Index(c.n, c.m)] = c.h;
      At(c.latDeg, c.lonDeg, c.radiusKm);
      bool ok = false;
      const FieldVector v = secular ? SecVar(&ok) : Main(&ok);
      EXPECT_TRUE(ok);
      EXPECT_NEAR(v.Bx, c.want.Bx, 1e-9);
      EXPECT_NEAR(v.By, c.want.By, 1e-9);
      EXPECT_NEAR(v.Bz, c.want.Bz, 1e-9);
    }
  }
  EXPECT_EQ(calc.m_log, "");
}

TEST_F(SummationTest, pole_variant_is_the_limit_of_the_divided_sum) {
  // 89.9999 degrees lies 1.7e-6 rad from the pole; each component moves by its latitude
  // derivative times that, and for coefficients of +-100 nT (rates +-1 nT/yr) the derivative is
  // of order 2e4 nT/rad: about 0.03 nT. A wrong pole form misses by the size of By itself.
  FillRandom(2024, 100);
  for (const double lonDeg : {0.0, 37.0, -150.0, 360.0}) {
    for (const double pole : {90.0, -90.0}) {
      SCOPED_TRACE("pole " + std::to_string(pole) + ", lambda " + std::to_string(lonDeg));
      At(pole, lonDeg);
      const FieldVector atPole = Main();
      const FieldVector atPoleRate = SecVar();
      At(pole > 0 ? 89.9999 : -89.9999, lonDeg);
      const FieldVector near = Main();
      const FieldVector nearRate = SecVar();
      EXPECT_GT(std::fabs(atPole.By), 50.0);
      EXPECT_NEAR(near.Bx, atPole.Bx, 0.1);
      EXPECT_NEAR(near.By, atPole.By, 0.1);
      EXPECT_NEAR(near.Bz, atPole.Bz, 0.1);
      EXPECT_NEAR(nearRate.By, atPoleRate.By, 0.001);
    }
  }
}

TEST_F(SummationTest, zero_coefficients_or_degree_zero_give_a_zero_vector_poles_included) {
  const double kLatitudes[] = {-90, -89.9999, -30, 0, 45, 89.9999, 90};
  for (const bool degreeZero : {false, true}) {
    SCOPED_TRACE(degreeZero ? "degree 0 with coefficients" : "degree 12, all zero");
    if (degreeZero) {
      FillRandom(7, 1000);
      model.n_max = model.n_max_secvar = 0;
    }
    for (const double lat : kLatitudes) {
      SCOPED_TRACE("phi' = " + std::to_string(lat));
      At(lat, 123.0, 7000.0);
      bool ok = false;
      for (const FieldVector& v : {Main(&ok), SecVar(&ok)}) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(v.Bx, 0.0);
        EXPECT_EQ(v.By, 0.0);
        EXPECT_EQ(v.Bz, 0.0);
      }
    }
  }
  EXPECT_EQ(calc.m_log, "");
}

TEST_F(SummationTest, equal_arrays_give_the_same_vector_from_both_sums_bit_for_bit) {
  FillRandom(99, 3000);
  for (int k = 0; k < static_cast<int>(kelvor::kModelArraySize); ++k) {
    model.secvar_g[k] = model.main_g[k];
    model.secvar_h[k] = model.main_h[k];
  }
  for (const double lat : {-90.0, -89.9999, -41.0, 0.0, 12.5, 89.9999, 90.0}) {
    for (const double lon : {-180.0, 0.0, 77.7, 360.0}) {
      SCOPED_TRACE("phi' = " + std::to_string(lat) + ", lambda = " + std::to_string(lon));
      At(lat, lon, 6500.0);
      const FieldVector main = Main();
      const FieldVector rate = SecVar();
      EXPECT_EQ(main.Bx, rate.Bx);
      EXPECT_EQ(main.By, rate.By);
      EXPECT_EQ(main.Bz, rate.Bz);
    }
  }
}

TEST_F(SummationTest, only_the_secular_sum_marks_the_model) {
  FillRandom(5, 100);
  At(20.0, 20.0);
  Main();
  EXPECT_EQ(model.secvar_used, 0);
  SecVar();
  EXPECT_EQ(model.secvar_used, 1);
}

TEST_F(SummationTest, pole_variants_without_memory_log_their_code_and_leave_by_undivided) {
  // At phi' = +-90 exactly z = 0, so every order-1 Legendre value and with it the undivided east
  // sum is exactly 0; Bx and Bz are complete all the same.
  SeamGuard guard;
  FillRandom(11, 500);
  for (const double pole : {90.0, -90.0}) {
    SCOPED_TRACE("pole " + std::to_string(pole));
    At(pole, 45.0);
    const FieldVector main = Main();
    const FieldVector rate = SecVar();
    ASSERT_NE(main.By, 0.0);

    struct Variant {
      const char* name;
      bool secular;
      int code;
    };
    for (const Variant& variant : {Variant{"main", false, 14}, Variant{"secular", true, 15}}) {
      SCOPED_TRACE(variant.name);
      CWMMCalculator failing;
      failing.m_log = "earlier\r\n";
      model.secvar_used = 0;
      FieldVector v{-1, -1, -1};
      kelvor::FailNthAllocation(1);
      const bool ok = variant.secular ? failing.WMM_SecVarSummation(*table, model, terms, point, v)
                                      : failing.WMM_Summation(*table, model, terms, point, v);
      kelvor::FailNthAllocation(0);
      EXPECT_FALSE(ok);
      EXPECT_EQ(failing.m_log, "earlier\r\n" + CWMMCalculator::WMM_ErrorText(variant.code));
      const FieldVector& full = variant.secular ? rate : main;
      EXPECT_EQ(v.Bx, full.Bx);
      EXPECT_EQ(v.Bz, full.Bz);
      EXPECT_EQ(v.By, 0.0);
      EXPECT_EQ(model.secvar_used, variant.secular ? 1 : 0);
    }
  }

  // 89.9999 degrees divides by cos(phi') instead: the pole variant and its allocation never run.
  At(89.9999, 45.0);
  const long before = kelvor::AllocationCount();
  bool okMain = false, okRate = false;
  Main(&okMain);
  SecVar(&okRate);
  EXPECT_TRUE(okMain);
  EXPECT_TRUE(okRate);
  EXPECT_EQ(kelvor::AllocationCount(), before);
  EXPECT_EQ(calc.m_log, "");
}

}  // namespace
