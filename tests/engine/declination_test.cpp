// The declination request: the year rule, the date of the request, the geoid correction, the grid
// variation rules and the log a request leaves, on the build's data and on fixture directories.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "test_support.h"
#include "wmm_calculator.h"

namespace {

const std::string kYearText = "Error:the Year out of range 2010-2015,set default 2010.\r\n";
const std::string kMonthText = "Error:The Month entered is invalid, valid months are '1 to 12'\r\n";
const std::string kGeoidNotLoaded = "Error:initializing Geoid.\r\n";
const std::string kGeoidOpen = "Error:in opening EGM9615.BIN file.\r\n";
const std::string kOutOfRange =
    "Error: Latitude OR Longitude out of range in WMM_GetGeoidHeight.\r\n";

struct SeamGuard {
  ~SeamGuard() { kelvor::FailNthAllocation(0); }
};

TEST(DeclinationRequest, years_outside_the_model_are_computed_as2010_with_one_message) {
  struct Case {
    int year;
    bool outOfRange;
  };
  const Case kCases[] = {{2010, false}, {2012, false}, {2015, false}, {2009, true},
                         {2016, true},  {0, true},     {2024, true},  {-2147483647 - 1, true}};
  CWMMCalculator reference;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.year);
    CWMMCalculator calc;
    ASSERT_EQ(calc.m_log, "");
    const double d = calc.ComputeDeclination(c.year, 3, 116.4, 39.9);
    EXPECT_EQ(calc.m_log, c.outOfRange ? kYearText : "");
    EXPECT_EQ(calc.m_date.year, c.outOfRange ? 2010 : c.year);
    EXPECT_EQ(calc.m_date.month, 3);
    EXPECT_EQ(calc.m_date.day, 1);
    EXPECT_EQ(d, reference.ComputeDeclination(c.outOfRange ? 2010 : c.year, 3, 116.4, 39.9));
  }
}

TEST(DeclinationRequest, july2024_is_computed_for_the_first_of_july2010) {
  CWMMCalculator calc;
  calc.ComputeDeclination(2024, 7, 10.0, 45.0);
  EXPECT_EQ(calc.m_log, kYearText);
  EXPECT_EQ(calc.m_date.year, 2010);
  EXPECT_EQ(calc.m_date.month, 7);
  EXPECT_EQ(calc.m_date.day, 1);
  EXPECT_DOUBLE_EQ(calc.m_date.decimal_year, 2010 + 181.0 / 365);  // 31+28+31+30+31+30 days
}

TEST(DeclinationRequest,
     the_result_is_the_declination_and_the_grid_variation_follows_the_latitude_rule) {
  enum Rule { kMinusLongitude, kPlusLongitude, kUtm };
  struct Case {
    const char* name;
    double lat, lon;
    Rule rule;
  };
  const Case kCases[] = {
      {"55 exactly: polar north", 55, 20, kMinusLongitude},
      {"-55 exactly: polar south", -55, 20, kPlusLongitude},
      {"60 N 10 E", 60, 10, kMinusLongitude},
      {"60 S 10 E", -60, 10, kPlusLongitude},
      {"54.9 is UTM", 54.9, 20, kUtm},
      {"-54.9 is UTM", -54.9, 20, kUtm},
      {"equator", 0, 120, kUtm},
      {"south of the Cape", -33.9, 18.4, kUtm},
      {"polar north across 180", 80, -170, kMinusLongitude},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CWMMCalculator calc;
    const double d = calc.ComputeDeclination(2012, 6, c.lon, c.lat);
    EXPECT_EQ(calc.m_log, "");
    EXPECT_EQ(d, calc.m_elements.declination);
    double want = 0;
    switch (c.rule) {
      case kMinusLongitude:
        want = d - c.lon;
        break;
      case kPlusLongitude:
        want = d + c.lon;
        break;
      case kUtm: {
        UtmParameters utm;
        ASSERT_TRUE(calc.WMM_GetGridConvergence(calc.m_geodetic, utm));
        want = d - utm.convergence;
        break;
      }
    }
    EXPECT_DOUBLE_EQ(calc.m_elements.grid_variation, want);
  }
}

TEST(DeclinationRequest, sea_level_is_turned_into_a_height_above_the_ellipsoid_by_the_geoid) {
  // South of Sri Lanka, in the Indian Ocean geoid low, mean sea level lies about 105 m below the
  // ellipsoid; off New Guinea about 74 m above it (EGM96).
  CWMMCalculator calc;
  calc.ComputeDeclination(2012, 6, 78.0, 5.0);
  EXPECT_EQ(calc.m_geodetic.height_above_geoid, 0.0);
  EXPECT_LT(calc.m_geodetic.height_above_ellipsoid, -0.080);
  EXPECT_GT(calc.m_geodetic.height_above_ellipsoid, -0.110);
  calc.ComputeDeclination(2012, 6, 147.0, -5.0);
  EXPECT_GT(calc.m_geodetic.height_above_ellipsoid, 0.050);
  EXPECT_LT(calc.m_geodetic.height_above_ellipsoid, 0.090);
  EXPECT_EQ(calc.m_geoid.use_geoid, 1);
  EXPECT_EQ(calc.m_log, "");
}

TEST(DeclinationRequest, a_failed_geoid_lookup_applies_no_correction) {
  // Latitude 91 lies outside the grid: code 17, and the point stays at the ellipsoid (height 0);
  // the request still runs to the end.
  CWMMCalculator calc;
  calc.m_geodetic.height_above_ellipsoid = 123.0;
  const double d = calc.ComputeDeclination(2012, 6, 10.0, 91.0);
  EXPECT_EQ(calc.m_log, kOutOfRange);
  EXPECT_EQ(calc.m_geodetic.height_above_ellipsoid, 0.0);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_EQ(d, calc.m_elements.declination);
}

TEST(DeclinationRequest, without_the_geoid_file_the_log_tells_construction_then_year_then_lookup) {
  kelvor::test::TempDataDir dir;
  dir.LinkBuildFile("WMM.COF");
  CWMMCalculator calc(dir.path());
  calc.m_geodetic.height_above_ellipsoid = 123.0;
  const double d = calc.ComputeDeclination(2031, 5, 10.0, 45.0);
  EXPECT_EQ(calc.m_log, kGeoidOpen + kYearText + kGeoidNotLoaded);
  EXPECT_EQ(calc.m_geodetic.height_above_ellipsoid, 0.0);
  EXPECT_TRUE(std::isfinite(d));
}

TEST(DeclinationRequest, every_request_on_one_calculator_adds_its_own_messages) {
  CWMMCalculator calc;
  calc.ComputeDeclination(2020, 1, 10.0, 45.0);
  calc.ComputeDeclination(2012, 1, 10.0, 45.0);
  calc.ComputeDeclination(2008, 1, 10.0, 45.0);
  EXPECT_EQ(calc.m_log, kYearText + kYearText);
}

TEST(DeclinationRequest, an_invalid_month_computes_at_the_models_epoch_with_the_month_message) {
  CWMMCalculator epoch;
  const double want = epoch.ComputeDeclination(2010, 1, 30.0, 50.0);  // 1 January 2010 = 2010.0
  CWMMCalculator other;
  ASSERT_NE(other.ComputeDeclination(2012, 1, 30.0, 50.0), want);  // the date matters here
  for (const int month : {0, 13, -1}) {
    SCOPED_TRACE(month);
    CWMMCalculator calc;
    calc.ComputeDeclination(2013, 8, 30.0, 50.0);  // leaves 2013.58 behind
    calc.m_date.decimal_year = 1234.5;
    const double d = calc.ComputeDeclination(2012, month, 30.0, 50.0);
    EXPECT_EQ(calc.m_log, kMonthText);
    EXPECT_EQ(calc.m_date.decimal_year, 2010.0);
    EXPECT_EQ(d, want);
  }
}

TEST(DeclinationRequest, a_failed_field_computation_gives_a_defined_result) {
  // The first allocation of a request is the field computation's Legendre table.
  SeamGuard guard;
  CWMMCalculator fresh;
  kelvor::FailNthAllocation(1);
  EXPECT_EQ(fresh.ComputeDeclination(2012, 6, 10.0, 45.0), 0.0);
  kelvor::FailNthAllocation(0);
  EXPECT_EQ(fresh.m_log, CWMMCalculator::WMM_ErrorText(1));

  // After an earlier request, the elements it left are kept and their declination returned.
  CWMMCalculator used;
  const double earlier = used.ComputeDeclination(2012, 6, 10.0, 45.0);
  const FieldElements before = used.m_elements;
  kelvor::FailNthAllocation(1);
  EXPECT_EQ(used.ComputeDeclination(2014, 2, 10.0, 45.0), earlier);
  kelvor::FailNthAllocation(0);
  EXPECT_EQ(used.m_elements.declination, before.declination);
  EXPECT_EQ(used.m_elements.total_intensity, before.total_intensity);
  EXPECT_EQ(used.m_elements.declination_rate, before.declination_rate);
  EXPECT_EQ(used.m_log, CWMMCalculator::WMM_ErrorText(1));
}

TEST(DeclinationRequest,
     without_coefficient_sets_or_coefficients_the_result_is0_and_the_log_holds_only_its_own) {
  SeamGuard guard;
  // Construction's first ten allocations are the two coefficient sets (record and four arrays
  // each); without either set no constants are set and no file is read, so the geoid lookup
  // fails too.
  for (int n = 1; n <= 10; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    kelvor::FailNthAllocation(n);
    CWMMCalculator calc;
    kelvor::FailNthAllocation(0);
    const std::string construction = calc.m_log;
    ASSERT_EQ(construction, CWMMCalculator::WMM_ErrorText(2) + CWMMCalculator::WMM_ErrorText(2));
    EXPECT_EQ(calc.ComputeDeclination(2024, 7, 10.0, 45.0), 0.0);
    EXPECT_EQ(calc.m_log, construction + kYearText + kGeoidNotLoaded);
    EXPECT_EQ(calc.ComputeDeclination(2012, 7, 10.0, 45.0), 0.0);
    EXPECT_EQ(calc.m_log, construction + kYearText + kGeoidNotLoaded + kGeoidNotLoaded);
  }

  // A coefficient file that cannot be read: construction's text, then the request's own.
  kelvor::test::TempDataDir dir;
  dir.LinkBuildFile("EGM9615.BIN");
  CWMMCalculator calc(dir.path());
  ASSERT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(20));
  EXPECT_EQ(calc.ComputeDeclination(2024, 7, 10.0, 45.0), 0.0);
  EXPECT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(20) + kYearText);
  EXPECT_EQ(calc.ComputeDeclination(2012, 0, 10.0, 91.0), 0.0);
  EXPECT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(20) + kYearText + kMonthText + kOutOfRange);
}

// A coefficient file without a usable model is refused like a cut-off one: the request does not
// evaluate it and returns 0, with the reader's code 8 in the log. The published coefficients
// under a header without an epoch gave 59 degrees at Beijing, where the truth is about -6.
TEST(DeclinationRequest, a_coefficient_file_without_a_model_gives0_and_code8) {
  std::ifstream published(kelvor::test::BuildDataDirectory() + "WMM.COF");
  std::string header, body;
  std::getline(published, header);
  body.assign(std::istreambuf_iterator<char>(published), {});
  const std::string kEnd = "999999999999999999999999999999999999999999999999\n";
  const struct {
    const char* name;
    std::string content;
  } kCases[] = {
      {"name before the epoch", "WMM-2010 2010.0\n" + body},
      {"nan epoch", "nan WMM-2010\n" + body},
      {"header and terminator only", header + "\n" + kEnd},
      {"comma-separated coefficients", header + "\n1,0,-29496.6,0.0,11.6,0.0\n" + kEnd},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    kelvor::test::TempDataDir dir;
    dir.Write("WMM.COF", c.content);
    dir.LinkBuildFile("EGM9615.BIN");
    CWMMCalculator calc(dir.path());
    EXPECT_FALSE(calc.m_ok);
    ASSERT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(8));
    EXPECT_EQ(calc.ComputeDeclination(2012, 6, 116.3, 39.9), 0.0);
    EXPECT_EQ(calc.m_log, CWMMCalculator::WMM_ErrorText(8));
    EXPECT_EQ(calc.m_elements.total_intensity, 0.0);  // no field was computed
  }
}

TEST(DeclinationRequest,
     coordinates_that_are_not_numbers_end_the_request_with_the_geoids_explanation) {
  // NaN, infinities and huge values are out of the geoid grid's range (code 17) and out of every
  // UTM zone (codes 23 and 24, no text); none may reach an integer conversion or an index.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double lon, lat;
  };
  const Case kCases[] = {
      {"latitude NaN", 10, kNaN},     {"longitude NaN", kNaN, 10},
      {"latitude +inf", 10, kInf},    {"latitude -inf", 10, -kInf},
      {"longitude +inf", kInf, 10},   {"longitude -inf", -kInf, 10},
      {"latitude 1e300", 10, 1e300},  {"latitude -1e300", 10, -1e300},
      {"longitude 1e300", 1e300, 10}, {"longitude -1e300", -1e300, 10},
      {"both NaN", kNaN, kNaN},       {"latitude 1e300, longitude inf", kInf, 1e300},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CWMMCalculator calc;
    calc.m_elements.grid_variation = -777.0;
    const double d = calc.ComputeDeclination(2012, 6, c.lon, c.lat);
    EXPECT_EQ(calc.m_log, kOutOfRange);
    EXPECT_EQ(calc.m_geodetic.height_above_ellipsoid, 0.0);
    if (std::isnan(d)) {
      EXPECT_TRUE(std::isnan(calc.m_elements.declination));
    } else {
      EXPECT_EQ(d, calc.m_elements.declination);
    }
    // Between +-55 degrees (here: a latitude that is not a number, or 10 with a bad longitude)
    // the UTM step fails and leaves the grid variation as it was.
    if (!(c.lat >= 55 || c.lat <= -55)) {
      EXPECT_EQ(calc.m_elements.grid_variation, -777.0);
    }
  }
}

}  // namespace
