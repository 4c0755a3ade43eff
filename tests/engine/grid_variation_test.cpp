// UTM zoning and the Transverse Mercator projection (scale 1 on the central meridian) that give
// the convergence of meridians. The table values are the published rows this projection is
// built to reproduce (double-precision Krueger series, WGS 84); the convergence and point scale
// are also checked against the definitions, from numerical derivatives of easting and northing.
//
// Notation: phi latitude, lambda longitude; E easting, N northing (m); nu the prime-vertical
// radius of curvature (m); gamma the convergence, k the point scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "wmm_calculator.h"

namespace {

const double kDegree = std::acos(-1.0) / 180;

// A record no successful call could leave behind.
UtmParameters Sentinel() {
  return {-1.0, -2.0, -3, '?', -4.0, -5.0, -6.0};
}

bool Untouched(const UtmParameters& u) {
  const UtmParameters s = Sentinel();
  return u.easting == s.easting && u.northing == s.northing && u.zone == s.zone &&
         u.hemisphere == s.hemisphere && u.central_meridian == s.central_meridian &&
         u.convergence == s.convergence && u.point_scale == s.point_scale;
}

UtmParameters Convergence(CWMMCalculator& calc, double latDeg, double lonDeg, bool* ok = nullptr) {
  GeodeticPoint point;
  point.latitude = latDeg;
  point.longitude = lonDeg;
  UtmParameters u = Sentinel();
  const bool result = calc.WMM_GetGridConvergence(point, u);
  if (ok) *ok = result;
  return u;
}

TEST(GridConvergence, published_rows) {
  struct Case {
    double lat, lon;
    int zone;
    char hemisphere;
    double centralMeridian, easting, northing, convergence, pointScale;
  };
  const Case kCases[] = {
      {30, 120, 51, 'N', 123, 210474.537, 3323905.467, -1.501044, 1.0010339},
      {30, 123, 51, 'N', 123, 500000.000, 3320113.398, 0, 1.0000000},
      {30, -6, 30, 'N', 357, 210474.537, 3323905.467, -1.501044, 1.0010339},
      {-33.9, 18.4, 34, 'S', 21, 259487.016, 6244385.800, 1.450833, 1.0007129},
      {0, 0, 31, 'N', 3, 165887.798, 0.000, 0, 1.0013816},
      {10, -180, 1, 'N', 183, 170939.640, 1107351.795, -0.521416, 1.0013396},
      {-10, 180, 1, 'S', 183, 170939.640, 8892648.205, 0.521416, 1.0013396},
      {60, 5, 32, 'N', 9, 276890.683, 6660821.531, -3.465515, 1.0006098},
      {75, 10, 33, 'N', 15, 355648.826, 8333025.861, -4.830450, 1.0002546},
  };
  CWMMCalculator calc;
  const std::string logBefore = calc.m_log;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
    bool ok = false;
    const UtmParameters u = Convergence(calc, c.lat, c.lon, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(u.zone, c.zone);
    EXPECT_EQ(u.hemisphere, c.hemisphere);
    EXPECT_NEAR(u.central_meridian, c.centralMeridian, 1e-12);
    // Printed to the millimetre, 1e-6 degree and 1e-7.
    EXPECT_NEAR(u.easting, c.easting, 1e-3);
    EXPECT_NEAR(u.northing, c.northing, 1e-3);
    EXPECT_NEAR(u.convergence, c.convergence, 1e-6);
    EXPECT_NEAR(u.point_scale, c.pointScale, 1e-7);
  }
  EXPECT_EQ(calc.m_log, logBefore);
}

TEST(GridConvergence, convergence_and_scale_are_those_of_the_projected_grid) {
  // gamma is the angle from true north to grid north, positive when grid north lies east:
  // the image of the meridian has direction (dE/dphi, dN/dphi), so gamma = -atan2(dE, dN).
  // k is the length of the image of a parallel's element over its true length nu cos(phi) dlambda.
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double h = 1e-7;  // rad: E, N move by ~0.6 m; their rounding (~1e-9 m) costs ~1e-9
  struct Case {
    double lat, lon;
  };
  // Off zone boundaries and the equator, so that the neighbouring points share zone and
  // hemisphere.
  const Case kCases[] = {{30, 121}, {-33.9, 18.4}, {60, 5},   {75, 30},     {-80, -177},
                         {84, 41},  {0.5, 1},      {-45, 93}, {12, -60.25}, {55.9, 5}};
  CWMMCalculator calc;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
    const double dDeg = h / kDegree;
    const UtmParameters at = Convergence(calc, c.lat, c.lon);
    const UtmParameters north = Convergence(calc, c.lat + dDeg, c.lon);
    const UtmParameters south = Convergence(calc, c.lat - dDeg, c.lon);
    const UtmParameters east = Convergence(calc, c.lat, c.lon + dDeg);
    const UtmParameters west = Convergence(calc, c.lat, c.lon - dDeg);
    ASSERT_EQ(north.zone, at.zone);
    ASSERT_EQ(east.zone, at.zone);
    ASSERT_EQ(west.zone, at.zone);
    const double dEdPhi = (north.easting - south.easting) / (2 * h);
    const double dNdPhi = (north.northing - south.northing) / (2 * h);
    const double dEdLambda = (east.easting - west.easting) / (2 * h);
    const double dNdLambda = (east.northing - west.northing) / (2 * h);
    EXPECT_NEAR(at.convergence, -std::atan2(dEdPhi, dNdPhi) / kDegree, 1e-7);
    const double phi = c.lat * kDegree;
    const double nu = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    EXPECT_NEAR(at.point_scale, std::hypot(dEdLambda, dNdLambda) / (nu * std::cos(phi)), 1e-8);
  }
}

TEST(GridConvergence, zones_at_their_boundaries_and_the_special_zones) {
  struct Case {
    const char* name;
    double lat, lon;
    int zone;
    char hemisphere;
    double centralMeridian;
  };
  const Case kCases[] = {
      {"northern limit 84.5 accepted", 84.5, 10, 33, 'N', 15},
      {"southern limit -80.5 accepted", -80.5, 10, 32, 'S', 9},
      {"longitude -180 is zone 1", 10, -180, 1, 'N', 183},
      {"longitude 180 is zone 1", 10, 180, 1, 'N', 183},
      {"longitude 360 is zone 31, like 0", 10, 360, 31, 'N', 3},
      {"longitude 0 is zone 31", 10, 0, 31, 'N', 3},
      {"boundary -6 falls east, into zone 30", 10, -6, 30, 'N', 357},
      {"latitude 0 is north", 0, 100, 47, 'N', 99},
      {"just south of the equator", -1e-9, 100, 47, 'S', 99},
      {"Norway: 60, 5 widens zone 32", 60, 5, 32, 'N', 9},
      {"Norway: 56, 2 stays in 31", 56, 2, 31, 'N', 3},
      {"55.9 is degree 55, not Norway", 55.9, 5, 31, 'N', 3},
      {"64 is past Norway", 64, 5, 31, 'N', 3},
      {"Svalbard: 75, 10 is zone 33", 75, 10, 33, 'N', 15},
      {"Svalbard: 75, 30 is zone 35", 75, 30, 35, 'N', 27},
      {"Svalbard: 72, 8 is zone 31", 72, 8, 31, 'N', 3},
      {"Svalbard: 80, 41 is zone 37", 80, 41, 37, 'N', 39},
      {"71.9 is degree 71, not Svalbard", 71.9, 10, 32, 'N', 9},
      // The inner edges of the widened and merged zones.
      {"Norway: 60, 11.5 is still zone 32", 60, 11.5, 32, 'N', 9},
      {"Svalbard: 75, 9 is zone 33", 75, 9, 33, 'N', 15},
      {"Svalbard: 75, 20.5 is zone 33", 75, 20.5, 33, 'N', 15},
      {"Svalbard: 75, 21 is zone 35", 75, 21, 35, 'N', 27},
      {"Svalbard: 75, 32.5 is zone 35", 75, 32.5, 35, 'N', 27},
      {"Svalbard: 75, 33 is zone 37", 75, 33, 37, 'N', 39},
      {"Svalbard: 72, 42 is past zone 37, zone 38", 72, 42, 38, 'N', 45},
      // Boundaries east of Greenwich fall east too, whatever the rounding of their radians.
      {"longitude 186 is zone 2, like -174", 10, 186, 2, 'N', 189},
      {"boundary 30 falls east, into zone 36", 10, 30, 36, 'N', 33},
      {"boundary 120 falls east, into zone 51", -10, 120, 51, 'S', 123},
  };
  CWMMCalculator calc;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    const UtmParameters u = Convergence(calc, c.lat, c.lon, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(u.zone, c.zone);
    EXPECT_EQ(u.hemisphere, c.hemisphere);
    EXPECT_NEAR(u.central_meridian, c.centralMeridian, 1e-12);
  }
  // The false northing: 0 from the equator northwards, 10000000 m just south of it.
  EXPECT_EQ(Convergence(calc, 0, 100).northing, 0.0);
  EXPECT_NEAR(Convergence(calc, -1e-9, 100).northing, 10000000.0, 1e-3);
  // Latitude 75, longitude 30 lies 3 degrees east of its widened zone's meridian.
  EXPECT_NEAR(Convergence(calc, 75, 30).convergence, 2.897955, 1e-6);

  // 186 E is -174 E, the boundary of zones 1 and 2: the same zone, projection and convergence,
  // north and south, in the special zones' latitudes too.
  for (const double lat : {10.0, -33.9, 75.0, -80.0}) {
    SCOPED_TRACE(lat);
    bool ok186 = false, ok174 = false;
    const UtmParameters east = Convergence(calc, lat, 186, &ok186);
    const UtmParameters west = Convergence(calc, lat, -174, &ok174);
    ASSERT_TRUE(ok186 && ok174);
    EXPECT_EQ(east.zone, west.zone);
    EXPECT_EQ(east.hemisphere, west.hemisphere);
    EXPECT_EQ(east.central_meridian, west.central_meridian);
    EXPECT_NEAR(east.easting, west.easting, 1e-6);
    EXPECT_NEAR(east.northing, west.northing, 1e-6);
    EXPECT_NEAR(east.convergence, west.convergence, 1e-12);
    EXPECT_NEAR(east.point_scale, west.point_scale, 1e-15);
  }
}

TEST(GridConvergence, points_outside_the_zones_fail_without_text_and_write_nothing) {
  // Codes 23 (latitude) and 24 (longitude) have no text. Values that are not numbers, infinite
  // or huge must fail like any other out-of-range value and never reach the integer zone
  // arithmetic.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double lat, lon;
  };
  const Case kCases[] = {
      {"latitude 84.51", 84.51, 10},    {"latitude -80.51", -80.51, 10},
      {"longitude 360.01", 10, 360.01}, {"longitude -180.01", 10, -180.01},
      {"both out of range", 90, 400},   {"latitude NaN", kNaN, 10},
      {"longitude NaN", 10, kNaN},      {"latitude +inf", kInf, 10},
      {"latitude -inf", -kInf, 10},     {"longitude +inf", 10, kInf},
      {"longitude -inf", 10, -kInf},    {"latitude 1e300", 1e300, 10},
      {"longitude 1e300", 10, 1e300},   {"longitude -1e300", 10, -1e300},
      {"both NaN", kNaN, kNaN},
  };
  CWMMCalculator calc;
  calc.m_log = "earlier\r\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool ok = true;
    const UtmParameters u = Convergence(calc, c.lat, c.lon, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Untouched(u));

    std::int32_t zone = -3;
    char hemisphere = '?';
    double centralMeridian = -4.0;
    EXPECT_FALSE(calc.WMM_GetUtmParameters(c.lat * kDegree, c.lon * kDegree, zone, hemisphere,
                                           centralMeridian));
    EXPECT_EQ(zone, -3);
    EXPECT_EQ(hemisphere, '?');
    EXPECT_EQ(centralMeridian, -4.0);
  }
  EXPECT_EQ(calc.m_log, "earlier\r\n");
}

// A map sheet's grid may be a zone other than the point's own. The convergence depends on the
// latitude and the longitude from the central meridian alone, so a point projected into a
// neighbouring zone has the convergence of the point as far from that zone's meridian within it;
// the point's own zone gives what WMM_GetGridConvergence gives.
TEST(ZoneConvergence, any_zone_near_the_point) {
  CWMMCalculator calc("", CWMMCalculator::WithoutDataFiles{});
  struct Case {
    double lat, lon;
    int zone;
    double sameLat, sameLon;  // a point in its own zone as far from the meridian
  };
  const Case kCases[] = {
      {60, 5, 31, 60, -1},             // Oslo's region in zone 31 (meridian 3 E), not Norway's 32
      {75, 10, 32, 75, -2},            // Svalbard's band in zone 32 (9 E), not 33
      {-33.9, 17.4, 33, -33.9, 23.4},  // zone 33 (15 E): 2.4 east of the meridian
      {10, 181, 1, 10, -179},          // 181 E is 179 W, in zone 1 (177 W)
      {10, 357, 30, 10, -3},           // 357 E is 3 W, zone 30's meridian
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lon));
    GeodeticPoint point;
    point.latitude = c.lat;
    point.longitude = c.lon;
    UtmParameters u = Sentinel();
    ASSERT_TRUE(calc.WMM_GetZoneConvergence(point, c.zone, u));
    const UtmParameters own = Convergence(calc, c.sameLat, c.sameLon);
    EXPECT_EQ(u.zone, c.zone);
    EXPECT_EQ(u.hemisphere, c.lat < 0 ? 'S' : 'N');
    EXPECT_NEAR(u.convergence, own.convergence, 1e-9);
    EXPECT_NEAR(u.easting, own.easting, 1e-6);
    EXPECT_NEAR(u.northing, own.northing, 1e-6);
  }
  GeodeticPoint oslo;
  oslo.latitude = 59.91;
  oslo.longitude = 10.75;
  UtmParameters inOwn = Sentinel(), inZone = Sentinel();
  ASSERT_TRUE(calc.WMM_GetGridConvergence(oslo, inOwn));
  ASSERT_TRUE(calc.WMM_GetZoneConvergence(oslo, inOwn.zone, inZone));
  EXPECT_EQ(inZone.convergence, inOwn.convergence);
  EXPECT_EQ(inZone.easting, inOwn.easting);

  // No zone 0 or 61, no point that is not one, none too far from the meridian to project.
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double lat, lon;
    int zone;
  } kFailures[] = {{10, 10, 0},  {10, 10, 61},  {kNaN, 10, 32}, {10, kNaN, 32},
                   {91, 10, 32}, {10, 100, 32}, {10, -171, 32}};
  for (const auto& f : kFailures) {
    GeodeticPoint point;
    point.latitude = f.lat;
    point.longitude = f.lon;
    UtmParameters u = Sentinel();
    EXPECT_FALSE(calc.WMM_GetZoneConvergence(point, f.zone, u)) << f.lat << ", " << f.lon;
    EXPECT_TRUE(Untouched(u));
  }
}

}  // namespace

// The convergence alone is the full projection's, to the bit, with its zone and hemisphere: over
// the zones (the Norway and Svalbard exceptions, the zone boundaries, the date line, longitudes
// given as 180..360 among them), and it fails where the projection fails, writing nothing.
TEST(MeridianConvergence, is_the_projections_to_the_bit_and_fails_where_it_fails) {
  CWMMCalculator calc;
  const auto check = [&calc](double lat, double lon) {
    bool fullOk = false;
    const UtmParameters full = Convergence(calc, lat, lon, &fullOk);
    GeodeticPoint point;
    point.latitude = lat;
    point.longitude = lon;
    std::int32_t zone = -3;
    char hemisphere = '?';
    double convergence = -5.0;
    const bool ok = calc.WMM_GetMeridianConvergence(point, zone, hemisphere, convergence);
    EXPECT_EQ(ok, fullOk) << lat << ", " << lon;
    if (!ok) {
      EXPECT_EQ(zone, -3);
      EXPECT_EQ(hemisphere, '?');
      EXPECT_EQ(convergence, -5.0);
      return;
    }
    EXPECT_EQ(zone, full.zone) << lat << ", " << lon;
    EXPECT_EQ(hemisphere, full.hemisphere) << lat << ", " << lon;
    // Bitwise: -0 and +0 told apart.
    EXPECT_EQ(std::signbit(convergence), std::signbit(full.convergence)) << lat << ", " << lon;
    EXPECT_EQ(convergence, full.convergence) << lat << ", " << lon;
  };
  for (double lat = -81.0; lat <= 85.0; lat += 0.37)
    for (double lon = -180.0; lon <= 360.0; lon += 0.73) check(lat, lon);
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kEdges[][2] = {
      {0, 0},           {-0.0, -0.0}, {84.5, 3},    {-80.5, 3},  {84.500001, 3}, {-80.500001, 3},
      {60, 2.9999999},  {60, 3},      {75, 8.9999}, {75, 9},     {75, 41.9},     {0, 180},
      {0, -180},        {0, 360},     {0, 360.001}, {0, -180.1}, {10, 186},      {10, -174},
      {-1e-300, 179.9}, {kNaN, 10},   {10, kNaN},
  };
  for (const auto& edge : kEdges) check(edge[0], edge[1]);
}
