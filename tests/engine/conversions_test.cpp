// Date and coordinate conversion: calendar date to decimal year, geodetic to geocentric
// spherical coordinates on WGS 84, and the linear time adjustment of the coefficients.
//
// Notation: phi geodetic latitude, psi geocentric latitude, beta reduced (parametric) latitude;
// a, b semi-major and semi-minor axes (km); h height above the ellipsoid (km).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "wmm_calculator.h"

namespace {

const std::string kMonthText = "Error:The Month entered is invalid, valid months are '1 to 12'\r\n";
const std::string kDayText = "Error:The day entered is invalid\r\n";

const double kDegree = std::acos(-1.0) / 180;

TEST(DateToDecimalYear, valid_dates_give_the_fraction_of_the_year_elapsed) {
  // Day of the year counted by hand; the year has 366 days when divisible by 4 and not by 100,
  // or by 400.
  struct Case {
    int year, month, day;
    double want;
  };
  const Case kCases[] = {
      {2010, 1, 1, 2010.0},
      {2012, 3, 1, 2012 + 60.0 / 366},   // 31 + 29 days before 1 March
      {2011, 7, 1, 2011 + 181.0 / 365},  // 31+28+31+30+31+30
      {2012, 12, 31, 2012 + 365.0 / 366},
      {2011, 12, 31, 2011 + 364.0 / 365},
      {2012, 2, 29, 2012 + 59.0 / 366},
      {2000, 2, 29, 2000 + 59.0 / 366},  // divisible by 400: leap
      {2000, 12, 31, 2000 + 365.0 / 366},
      {1900, 3, 1, 1900 + 59.0 / 365},  // divisible by 100 only: common
      {2100, 3, 1, 2100 + 59.0 / 365},
      {2015, 2, 28, 2015 + 58.0 / 365},
      {2013, 10, 15, 2013 + 287.0 / 365},  // 273 days Jan..Sep, then 14
  };
  CWMMCalculator calc;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    CalendarDate date{c.year, c.month, c.day, -1};
    EXPECT_TRUE(calc.WMM_DateToDecimalYear(date));
    EXPECT_DOUBLE_EQ(date.decimal_year, c.want);
  }
  EXPECT_EQ(calc.m_log, "");
}

TEST(DateToDecimalYear, invalid_dates_append_one_message_and_keep_the_decimal_year) {
  struct Case {
    const char* name;
    int year, month, day;
    const std::string& want;
  };
  const Case kCases[] = {
      {"29 February of a common year", 2011, 2, 29, kDayText},
      {"29 February of a century not divisible by 400", 1900, 2, 29, kDayText},
      {"30 February of a leap year", 2012, 2, 30, kDayText},
      {"month 0", 2012, 0, 1, kMonthText},
      {"month 13", 2012, 13, 1, kMonthText},
      {"month 0 and day 0: the month only", 2012, 0, 0, kMonthText},
      {"month 13 and day 40: the month only", 2012, 13, 40, kMonthText},
      {"negative month", 2012, -1, 1, kMonthText},
      {"day 0", 2012, 1, 0, kDayText},
      {"31 April", 2012, 4, 31, kDayText},
      {"32 January", 2012, 1, 32, kDayText},
      {"negative day", 2012, 6, -5, kDayText},
  };
  CWMMCalculator calc;
  std::string wantLog;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CalendarDate date{c.year, c.month, c.day, 1999.5};
    EXPECT_FALSE(calc.WMM_DateToDecimalYear(date));
    EXPECT_EQ(date.decimal_year, 1999.5);
    wantLog += c.want;
    EXPECT_EQ(calc.m_log, wantLog);
  }
}

class GeodeticToSphericalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_calc.m_ok) << m_calc.m_log; }

  SphericalPoint Convert(double lat, double lon, double h) {
    SphericalPoint out{-1, -1, -1};
    m_calc.WMM_GeodeticToSpherical(m_calc.m_ellipsoid, GeodeticPoint{lon, lat, h, 0}, out);
    return out;
  }

  CWMMCalculator m_calc;
};

TEST_F(GeodeticToSphericalTest, published_wgs84_points) {
  // a = 6378.137 km and b = 6356.7523142 km are the published WGS 84 axes; the 45-degree values
  // are the geocentric latitude and radius of the ellipsoid's surface there.
  struct Case {
    const char* name;
    double lat, h, wantPsi, wantR;
  };
  const Case kCases[] = {
      {"equator: radius a", 0, 0, 0, 6378.137},
      {"equator 10 km up", 0, 10, 0, 6388.137},
      {"north pole: radius b", 90, 0, 90, 6356.7523142},
      {"north pole 5 km up", 90, 5, 90, 6361.7523142},
      {"south pole", -90, 0, -90, 6356.7523142},
      {"45 N", 45, 0, 44.807577, 6367.48954},
      {"45 S: the same latitude with its sign turned", -45, 0, -44.807577, 6367.48954},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const SphericalPoint p = Convert(c.lat, 12.5, c.h);
    EXPECT_NEAR(p.geocentric_latitude, c.wantPsi, 1e-6);
    EXPECT_NEAR(p.radius, c.wantR, 1e-5);
  }
}

TEST_F(GeodeticToSphericalTest, agrees_with_the_reduced_latitude_construction) {
  // Independent of the prime-vertical radius: the foot point on the ellipsoid is
  // (a cos beta, b sin beta) with tan beta = (b/a) tan phi, and the point lies h along the
  // surface normal (cos phi, sin phi) from it.
  const double a = m_calc.m_ellipsoid.semi_major_axis;
  const double b = a * std::sqrt(1 - m_calc.m_ellipsoid.eccentricity_sq);
  struct Case {
    double lat, h;
  };
  const Case kCases[] = {{45, 0},      {-45, 0},    {30, 0},   {-60, 0},   {10, 100},
                         {-33.5, 1.2}, {89.9, 0.5}, {-75, 35}, {0.001, 0}, {60, -0.4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lat);
    const double phi = c.lat * kDegree;
    const double beta = std::atan2(b * std::sin(phi), a * std::cos(phi));
    const double p = a * std::cos(beta) + c.h * std::cos(phi);
    const double z = b * std::sin(beta) + c.h * std::sin(phi);
    const SphericalPoint got = Convert(c.lat, 0, c.h);
    EXPECT_NEAR(got.radius, std::hypot(p, z), 1e-8);
    EXPECT_NEAR(got.geocentric_latitude, std::atan2(z, p) / kDegree, 1e-10);
  }
}

TEST_F(GeodeticToSphericalTest, longitude_passes_through_unchanged) {
  for (const double lon : {0.0, -0.0, 179.99, -180.0, 200.0, -400.0, 1e6}) {
    SCOPED_TRACE(lon);
    EXPECT_EQ(Convert(20, lon, 0).longitude, lon);
  }
}

// A main model whose coefficients and rates are distinct, exactly representable numbers, and an
// adjusted model preset to a sentinel, so every entry written or left alone shows.
class TimeAdjustTest : public ::testing::Test {
 protected:
  static constexpr double kUnset = -7777.25;

  void SetUp() override {
    m_main = m_calc.WMM_AllocateModelMemory(91);
    m_adjusted = m_calc.WMM_AllocateModelMemory(91);
    ASSERT_TRUE(m_main && m_adjusted);
    for (int i = 0; i < static_cast<int>(kelvor::kModelArraySize); ++i) {
      m_main->main_g[i] = G(i);
      m_main->main_h[i] = H(i);
      m_main->secvar_g[i] = Dg(i);
      m_main->secvar_h[i] = Dh(i);
      for (auto* array :
           {&m_adjusted->main_g, &m_adjusted->main_h, &m_adjusted->secvar_g, &m_adjusted->secvar_h})
        (*array)[i] = kUnset;
    }
    m_main->spare = 3.5;
    m_main->epoch = 2010.0;
    m_main->n_max = 12;
    m_main->n_max_secvar = 12;
    std::strcpy(m_main->model_name, "WMM-2010");
    m_adjusted->secvar_used = 1;
  }

  static double G(int i) { return 1000 + i; }
  static double H(int i) { return -500 - i; }
  static double Dg(int i) { return 0.5 * i; }
  static double Dh(int i) { return -0.25 * i; }

  void Adjust(double decimalYear) {
    m_calc.WMM_TimeAdjustModel(CalendarDate{0, 0, 0, decimalYear}, *m_main, *m_adjusted);
  }

  CWMMCalculator m_calc;
  std::unique_ptr<MagneticModel> m_main, m_adjusted;
};

TEST_F(TimeAdjustTest, moves_each_coefficient_along_its_rate) {
  // g(t) = g + (t - epoch) dg by hand; every value here is exact in binary.
  for (const double dt : {0.0, 1.0, -2.5, 4.75}) {
    SCOPED_TRACE(dt);
    SetUp();
    Adjust(2010.0 + dt);
    for (int i = 1; i <= 90; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(m_adjusted->main_g[i], G(i) + dt * Dg(i));
      EXPECT_EQ(m_adjusted->main_h[i], H(i) + dt * Dh(i));
      EXPECT_EQ(m_adjusted->secvar_g[i], Dg(i));
      EXPECT_EQ(m_adjusted->secvar_h[i], Dh(i));
    }
    // Degree 0 and the spare entry 91 are not model terms.
    EXPECT_EQ(m_adjusted->main_g[0], kUnset);
    EXPECT_EQ(m_adjusted->secvar_h[0], kUnset);
    EXPECT_EQ(m_adjusted->main_g[91], kUnset);
    EXPECT_EQ(m_adjusted->spare, 3.5);
    EXPECT_EQ(m_adjusted->epoch, 2010.0);
    EXPECT_EQ(m_adjusted->n_max, 12);
    EXPECT_EQ(m_adjusted->n_max_secvar, 12);
    EXPECT_STREQ(m_adjusted->model_name, "WMM-2010");
    EXPECT_EQ(m_adjusted->secvar_used, 1);
  }
  // The main model is read only.
  EXPECT_EQ(m_main->main_g[1], G(1));
  EXPECT_EQ(m_main->secvar_h[90], Dh(90));
}

TEST_F(TimeAdjustTest,
       terms_above_the_secular_variation_degree_are_copied_and_their_rates_left_alone) {
  // n_max_secvar 8: the last index with a rate is 8*9/2 + 8 = 44.
  m_main->n_max_secvar = 8;
  Adjust(2011.0);
  for (int i = 1; i <= 90; ++i) {
    SCOPED_TRACE(i);
    const bool hasRate = i <= 44;
    EXPECT_EQ(m_adjusted->main_g[i], hasRate ? G(i) + Dg(i) : G(i));
    EXPECT_EQ(m_adjusted->main_h[i], hasRate ? H(i) + Dh(i) : H(i));
    EXPECT_EQ(m_adjusted->secvar_g[i], hasRate ? Dg(i) : kUnset);
    EXPECT_EQ(m_adjusted->secvar_h[i], hasRate ? Dh(i) : kUnset);
  }
  EXPECT_EQ(m_adjusted->n_max_secvar, 8);
}

TEST_F(TimeAdjustTest, degrees_above_the_main_degree_are_not_written) {
  // n_max 6: degrees 1..6 are indices 1..27.
  m_main->n_max = 6;
  m_main->n_max_secvar = 6;
  Adjust(2011.0);
  for (int i = 1; i <= 91; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_adjusted->main_g[i], i <= 27 ? G(i) + Dg(i) : kUnset);
    EXPECT_EQ(m_adjusted->secvar_h[i], i <= 27 ? Dh(i) : kUnset);
  }
}

TEST_F(TimeAdjustTest, a_name_of19_characters_is_copied_whole) {
  std::strcpy(m_main->model_name, "ABCDEFGHIJKLMNOPQRS");
  std::memset(m_adjusted->model_name, 'x', sizeof m_adjusted->model_name);
  Adjust(2010.0);
  EXPECT_STREQ(m_adjusted->model_name, "ABCDEFGHIJKLMNOPQRS");
}

}  // namespace
