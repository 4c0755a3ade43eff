// The library against a computation of the field made here another way: the potential summed in
// long double with Legendre functions from the unnormalised recursion (normalised afterwards by
// factorials), its gradient taken by finite differences in Cartesian coordinates (so the poles are
// ordinary points), the coefficients read and interpolated by a reader of its own. Used for IGRF at
// dates across 1900-2030 (snapshot epochs and the 2025-2030 prediction included), for a degree-133
// model, at the poles; and IGRF against its published test values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "field_model.h"

namespace {

using Real = long double;
const Real kPiL = 3.141592653589793238462643383279502884L;
const std::string kModels = std::string(KELVOR_SOURCE_DIR) + "/data/models/";

// Coefficients by (n, m); m < 0 holds h(n, |m|), as in an SHC file.
using Coefficients = std::map<std::pair<int, int>, Real>;

struct Snapshots {
  std::vector<Real> epochs;
  std::map<std::pair<int, int>, std::vector<Real>> values;
  int degree = 0;
};

Snapshots ReadShcHere(const std::string& path) {
  std::ifstream in(path);
  Snapshots s;
  std::string line;
  int stage = 0, ntimes = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    if (stage == 0) {
      fields >> s.degree >> s.degree >> ntimes;
    } else if (stage == 1) {
      s.epochs.resize(static_cast<std::size_t>(ntimes));
      for (Real& e : s.epochs) fields >> e;
    } else {
      int n = 0, m = 0;
      fields >> n >> m;
      auto& v = s.values[{n, m}];
      v.resize(static_cast<std::size_t>(ntimes));
      for (Real& x : v) fields >> x;
    }
    ++stage;
  }
  return s;
}

// The coefficients and their rates on a date: linear between the two snapshots around it, the
// later segment at a snapshot, the last segment at the last snapshot.
std::pair<Coefficients, Coefficients> At(const Snapshots& s, Real year) {
  std::size_t i = 0;
  while (i + 2 < s.epochs.size() && year >= s.epochs[i + 1]) ++i;
  const Real span = s.epochs[i + 1] - s.epochs[i], w = (year - s.epochs[i]) / span;
  Coefficients value, rate;
  for (const auto& [key, v] : s.values) {
    value[key] = (1 - w) * v[i] + w * v[i + 1];
    rate[key] = (v[i + 1] - v[i]) / span;
  }
  return {value, rate};
}

// The potential a sum_n (a/r)^(n+1) sum_m (g cos m lambda + h sin m lambda) P(n,m)(cos theta)
// at Cartesian (x, y, z) km, nT km.
class Potential {
 public:
  Potential(const Coefficients& c, int degree) : m_degree(degree) {
    for (int n = 1; n <= degree; ++n)
      for (int m = 0; m <= n; ++m) {
        const auto g = c.find({n, m}), h = c.find({n, -m});
        Term t{n, m, g == c.end() ? 0 : g->second, (m == 0 || h == c.end()) ? 0 : h->second,
               m == 0 ? 1
                      : std::sqrt(2 * std::exp(std::lgamma(Real(n - m + 1)) -
                                               std::lgamma(Real(n + m + 1))))};
        m_terms.push_back(t);
      }
  }

  Real operator()(Real x, Real y, Real z) const {
    const Real a = 6371.2L, r = std::sqrt(x * x + y * y + z * z);
    const Real c = z / r, s = std::sqrt(x * x + y * y) / r, lambda = std::atan2(y, x);
    // Unnormalised P_n^m by (n - m) P_n^m = (2n - 1) c P_{n-1}^m - (n + m - 1) P_{n-2}^m, from
    // P_m^m = (2m - 1)!! s^m.
    std::vector<Real> p(static_cast<std::size_t>((m_degree + 1) * (m_degree + 1)));
    const auto at = [&](int n, int m) -> Real& {
      return p[static_cast<std::size_t>(n * (m_degree + 1) + m)];
    };
    Real diagonal = 1;
    for (int m = 0; m <= m_degree; ++m) {
      if (m > 0) diagonal *= (2 * m - 1) * s;
      at(m, m) = diagonal;
      if (m < m_degree) at(m + 1, m) = (2 * m + 1) * c * diagonal;
      for (int n = m + 2; n <= m_degree; ++n)
        at(n, m) = ((2 * n - 1) * c * at(n - 1, m) - (n + m - 1) * at(n - 2, m)) / (n - m);
    }
    std::vector<Real> power, cosine, sine;
    for (int k = 0; k <= m_degree; ++k) {
      power.push_back(std::pow(a / r, k + 1));
      cosine.push_back(std::cos(k * lambda));
      sine.push_back(std::sin(k * lambda));
    }
    Real v = 0;
    for (const Term& t : m_terms) {
      const auto n = static_cast<std::size_t>(t.n), m = static_cast<std::size_t>(t.m);
      v += power[n] * (t.g * cosine[m] + t.h * sine[m]) * t.schmidt * at(t.n, t.m);
    }
    return a * v;
  }

 private:
  struct Term {
    int n, m;
    Real g, h, schmidt;
  };
  int m_degree;
  std::vector<Term> m_terms;
};

struct Ned {
  Real north, east, down;
};

// -grad V at a geodetic point (WGS 84), by fourth-order central differences with step d km,
// turned into the geodetic north, east and down.
Ned FieldOf(const Potential& v, Real latDeg, Real lonDeg, Real heightKm, Real d) {
  const Real a = 6378.137L, b = 6356.7523142L, e2 = 1 - (b * b) / (a * a);
  const Real phi = latDeg * kPiL / 180, lambda = lonDeg * kPiL / 180;
  const Real rn = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  const Real p[3] = {(rn + heightKm) * std::cos(phi) * std::cos(lambda),
                     (rn + heightKm) * std::cos(phi) * std::sin(lambda),
                     (rn * (1 - e2) + heightKm) * std::sin(phi)};
  Real grad[3];
  for (int k = 0; k < 3; ++k) {
    const auto shifted = [&](Real step) {
      Real q[3] = {p[0], p[1], p[2]};
      q[k] += step;
      return v(q[0], q[1], q[2]);
    };
    grad[k] = (8 * (shifted(d) - shifted(-d)) - (shifted(2 * d) - shifted(-2 * d))) / (12 * d);
  }
  const Real sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lambda), cl = std::cos(lambda);
  const Real bx = -grad[0], by = -grad[1], bz = -grad[2];
  return {-sp * cl * bx - sp * sl * by + cp * bz, -sl * bx + cl * by,
          -cp * cl * bx - cp * sl * by - sp * bz};
}

// Largest differences seen, relative to the field's (or the rate vector's) size.
struct Worst {
  double field = 0, rate = 0;
};

void ExpectAgreement(kelvor::fieldmodel::Evaluator& e, const Potential& value,
                     const Potential& rate, double lat, double lon, double h, Real step,
                     Worst& worst) {
  const kelvor::fieldmodel::FieldValues got = e.Evaluate(lat, lon, h);
  const Ned want = FieldOf(value, lat, lon, h, step), dot = FieldOf(rate, lat, lon, h, step);
  const double size = std::hypot(double(want.north), double(want.east), double(want.down));
  const double rateSize = std::hypot(double(dot.north), double(dot.east), double(dot.down));
  const double errors[] = {std::abs(got.x - double(want.north)),
                           std::abs(got.y - double(want.east)),
                           std::abs(got.z - double(want.down))};
  const double rateErrors[] = {std::abs(got.x_rate - double(dot.north)),
                               std::abs(got.y_rate - double(dot.east)),
                               std::abs(got.z_rate - double(dot.down))};
  for (int k = 0; k < 3; ++k) {
    EXPECT_LE(errors[k], 1e-9 * size)
        << "component " << k << " at " << lat << " " << lon << " " << h << " on " << e.Date();
    EXPECT_LE(rateErrors[k], 1e-9 * rateSize + 1e-9)
        << "rate " << k << " at " << lat << " " << lon << " " << h << " on " << e.Date();
    worst.field = std::max(worst.field, errors[k] / size);
    if (rateSize > 0) worst.rate = std::max(worst.rate, rateErrors[k] / rateSize);
  }
}

TEST(IndependentField, igrf_agrees_across_its_century_of_snapshots_and_its_prediction) {
  const auto model = kelvor::fieldmodel::ReadShcFile(kModels + "IGRF14.shc");
  ASSERT_TRUE(model) << model.error.Message();
  kelvor::fieldmodel::Evaluator e(*model.model);
  const Snapshots snapshots = ReadShcHere(kModels + "IGRF14.shc");
  ASSERT_EQ(snapshots.epochs.size(), 27u);

  std::mt19937_64 random(1900);
  std::uniform_real_distribution<double> latitude(-90, 90), longitude(-180, 180), height(-1, 850);
  Worst worst;
  // Snapshot epochs (1900, 1945, 2000, 2020, 2025, 2030), dates between them, the 2025-2030
  // prediction, and the instant before an epoch.
  for (const double year : {1900.0, 1903.7, 1945.0, 1962.25, 1999.999, 2000.0, 2012.5, 2020.0,
                            2024.999, 2025.0, 2027.3, 2030.0}) {
    e.SetDate(year);
    const auto [value, rate] = At(snapshots, year);
    const Potential v(value, 13), dv(rate, 13);
    for (int i = 0; i < 150; ++i) {
      const double lat = i == 0 ? 90.0 : i == 1 ? -90.0 : latitude(random);
      ExpectAgreement(e, v, dv, lat, longitude(random), height(random), 0.5L, worst);
    }
  }
  std::printf(
      "largest disagreement with the independent computation (IGRF): %.3g of F, %.3g of "
      "the rate vector\n",
      worst.field, worst.rate);
}

TEST(IndependentField, a_degree133_model_stays_accurate_everywhere_including_the_poles) {
  // Coefficients falling with the degree as in a crustal model, with a rate on each.
  std::mt19937_64 random(133);
  std::uniform_int_distribution<int> digits(-99999, 99999);
  Coefficients value, rate;
  std::string text = "2025.0 DEGREE133\n";
  for (int n = 1; n <= 133; ++n)
    for (int m = 0; m <= n; ++m) {
      const int g = digits(random), h = m == 0 ? 0 : digits(random), dg = digits(random) / 1000;
      const Real scale = 30000 / Real(n * n * n);
      value[{n, m}] = g * scale / 100000;
      value[{n, -m}] = h * scale / 100000;
      rate[{n, m}] = dg * scale / 100000;
      char line[200];
      std::snprintf(line, sizeof line, "%d %d %.21Lg %.21Lg %.21Lg 0\n", n, m, value[{n, m}],
                    value[{n, -m}], rate[{n, m}]);
      text += line;
    }
  text += "9999\n";
  std::istringstream in(text);
  const auto model = kelvor::fieldmodel::ReadCof(in, "degree133.COF");
  ASSERT_TRUE(model) << model.error.Message();
  kelvor::fieldmodel::Evaluator e(*model.model);
  e.SetDate(2025.0);
  const Potential v(value, 133), dv(rate, 133);
  Worst worst;
  for (const double lat : {90.0, 89.999999, 89.9, 67.3, 12.5, 0.0, -0.01, -45.0, -88.0, -90.0})
    for (const double lon : {-179.0, 0.0, 33.3, 120.0})
      ExpectAgreement(e, v, dv, lat, lon, lat > 0 ? 0.0 : 400.0, 0.1L, worst);
  std::printf(
      "largest disagreement with the independent computation (degree 133): %.3g of F, "
      "%.3g of the rate vector\n",
      worst.field, worst.rate);
}

// A coefficient file read here: the header, then "n m g h dg dh" lines until one beginning with
// 9999. The values and their yearly rates at the file's epoch.
struct CofHere {
  Real epoch = 0;
  int degree = 0;
  Coefficients value, rate;
};

CofHere ReadCofHere(const std::string& path) {
  std::ifstream in(path);
  CofHere c;
  std::string line;
  std::getline(in, line);
  std::istringstream(line) >> c.epoch;
  while (std::getline(in, line) && line.find("9999") != 0) {
    std::istringstream fields(line);
    int n = 0, m = 0;
    Real g = 0, h = 0, dg = 0, dh = 0;
    if (!(fields >> n >> m >> g >> h >> dg >> dh)) continue;
    c.value[{n, m}] = g;
    c.rate[{n, m}] = dg;
    if (m > 0) {  // h(n, 0) does not exist: its key would be g(n, 0)'s
      c.value[{n, -m}] = h;
      c.rate[{n, -m}] = dh;
    }
    c.degree = std::max(c.degree, n);
  }
  return c;
}

// The high-resolution WMM (degree 133, its crust above degree 15 constant in time) at its epoch
// and three years on: ordinary, high-latitude and polar points, both poles exactly, heights over
// the model's whole domain (-1 km to 850 km). The rates are checked twice: against the potential
// of the file's yearly changes (nothing above degree 15, where the file has none), and against
// the field's own change over two years, the model being linear in time.
TEST(IndependentField, the_high_resolution_wmm_agrees_to_degree133_at_every_latitude_and_height) {
  const std::string path = kModels + "WMMHR2025.COF";
  const auto model = kelvor::fieldmodel::ReadCofFile(path);
  ASSERT_TRUE(model) << model.error.Message();
  ASSERT_EQ(model.model->Degree(), 133);
  const CofHere file = ReadCofHere(path);
  ASSERT_EQ(file.degree, 133);
  for (const auto& [key, dot] : file.rate)
    if (key.first > 15) {
      ASSERT_EQ(dot, 0) << "degree " << key.first << " changes in time";
    }
  kelvor::fieldmodel::Evaluator e(*model.model);
  Worst worst;
  for (const double year : {2025.0, 2028.0}) {
    e.SetDate(year);
    Coefficients value = file.value;
    for (auto& [key, v] : value) v += file.rate.at(key) * (Real(year) - file.epoch);
    const Potential v(value, 133), dv(file.rate, 133);
    for (const double lat : {90.0, 89.9999, 88.5, 80.0, 51.3, 0.0, -33.9, -77.8, -89.99, -90.0})
      for (const double lon : {-171.5, 0.0, 37.1, 151.2})
        for (const double height : {-1.0, 0.0, 100.0, 850.0})
          ExpectAgreement(e, v, dv, lat, lon, height, 0.1L, worst);
  }
  std::printf(
      "largest disagreement with the independent computation (WMMHR-2025): %.3g of F, %.3g of "
      "the rate vector\n",
      worst.field, worst.rate);

  // The yearly change is the change over a year: two dates a year either side of 2027.
  for (const double lat : {90.0, 64.1, -12.0, -90.0}) {
    e.SetDate(2026.0);
    const auto before = e.Evaluate(lat, -21.9, 0.0);
    e.SetDate(2028.0);
    const auto after = e.Evaluate(lat, -21.9, 0.0);
    e.SetDate(2027.0);
    const auto now = e.Evaluate(lat, -21.9, 0.0);
    EXPECT_NEAR(now.x_rate, (after.x - before.x) / 2, 1e-7) << lat;
    EXPECT_NEAR(now.y_rate, (after.y - before.y) / 2, 1e-7) << lat;
    EXPECT_NEAR(now.z_rate, (after.z - before.z) / 2, 1e-7) << lat;
    EXPECT_NEAR(now.f_rate, (after.f - before.f) / 2, 1e-3) << lat;
  }
}

TEST(IndependentField, the_poles_give_finite_results_that_continue_the_nearby_field) {
  for (const char* file : {"WMM2025.COF", "IGRF14.shc"}) {
    const auto model = kelvor::fieldmodel::ReadModelFile(kModels + file);
    ASSERT_TRUE(model) << model.error.Message();
    kelvor::fieldmodel::Evaluator e(*model.model);
    e.SetDate(2026.0);
    for (const double lat : {90.0, -90.0})
      for (const double lon : {-180.0, -90.0, 0.0, 45.0, 180.0}) {
        const kelvor::fieldmodel::FieldValues pole = e.Evaluate(lat, lon, 0);
        const kelvor::fieldmodel::FieldValues near = e.Evaluate(lat * (1 - 1e-12), lon, 0);
        for (const double value :
             {pole.x, pole.y, pole.z, pole.h, pole.f, pole.declination, pole.inclination,
              pole.x_rate, pole.y_rate, pole.z_rate, pole.h_rate, pole.f_rate,
              pole.declination_rate, pole.inclination_rate})
          EXPECT_TRUE(std::isfinite(value)) << file << " " << lat << " " << lon;
        EXPECT_NEAR(pole.x, near.x, 1e-6) << file << " " << lat << " " << lon;
        EXPECT_NEAR(pole.y, near.y, 1e-6) << file << " " << lat << " " << lon;
        EXPECT_NEAR(pole.z, near.z, 1e-6) << file << " " << lat << " " << lon;
        EXPECT_NEAR(pole.declination, near.declination, 1e-9) << file << " " << lat;
      }
  }
}

TEST(IndependentField, igrf_matches_its_published_test_values_to_their_rounding) {
  const auto model = kelvor::fieldmodel::ReadShcFile(kModels + "IGRF14.shc");
  ASSERT_TRUE(model) << model.error.Message();
  kelvor::fieldmodel::Evaluator e(*model.model);
  std::ifstream table(kModels + "IGRF14.testvalues.csv");
  std::string line;
  std::getline(table, line);  // the column names
  int rows = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> cells;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 15u) << line;
    const auto number = [&](std::size_t i) { return std::stod(cells[i]); };
    e.SetDate(number(0));
    const kelvor::fieldmodel::FieldValues got = e.Evaluate(number(2), number(3), number(1));
    // Published to 0.1 nT: the computed value rounds to it.
    const double tolerance = 0.05 + 1e-9;
    EXPECT_NEAR(got.x, number(4), tolerance) << line;
    EXPECT_NEAR(got.y, number(5), tolerance) << line;
    EXPECT_NEAR(got.z, number(6), tolerance) << line;
    EXPECT_NEAR(got.x_rate, number(12), tolerance) << line;
    EXPECT_NEAR(got.y_rate, number(13), tolerance) << line;
    EXPECT_NEAR(got.z_rate, number(14), tolerance) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 12);
}

}  // namespace
