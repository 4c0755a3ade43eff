// An evaluation of a Gauss coefficient model that shares nothing with the engine, for checking
// it: the scalar potential summed with Legendre functions from their closed form, the field as
// minus the gradient of the potential by central differences in geocentric spherical coordinates,
// and the geodetic north-east-down frame built from the point's ECEF position. Everything is
// worked in long double (64-bit mantissa on x86-64), so its own rounding stays far below the
// engine's.
//
// Notation: theta geocentric colatitude, lambda longitude (radians); r geocentric radius (km);
// phi geodetic latitude; t = cos(theta), s = sin(theta); n, m degree and order; a = 6371.2 km the
// reference radius of the expansion. V is in nT km, so that -grad V is in nT.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvor::test {

using Real = long double;

inline const Real kRefPi = std::acos(Real(-1));

// Coefficients of degrees 1..12 by (n, m), nT and nT/yr, as printed in a coefficient file.
struct ReferenceModel {
  double epoch = 0;
  Real g[13][13] = {};
  Real h[13][13] = {};
  Real gDot[13][13] = {};
  Real hDot[13][13] = {};
};

// Reads the text form "epoch name date" / "n m g h gdot hdot" ... / "9999...". False when the
// file cannot be opened or has no terminator.
inline bool ReadReferenceModel(const std::string& path, ReferenceModel& model) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return false;
  std::istringstream(line) >> model.epoch;
  while (std::getline(file, line)) {
    if (line.rfind("9999", 0) == 0) return true;
    std::istringstream fields(line);
    int n = 0, m = 0;
    Real g = 0, h = 0, gDot = 0, hDot = 0;
    if (!(fields >> n >> m >> g >> h >> gDot >> hDot)) continue;
    if (n < 1 || n > 12 || m < 0 || m > n) continue;
    model.g[n][m] = g;
    model.h[n][m] = h;
    model.gDot[n][m] = gDot;
    model.hDot[n][m] = hDot;
  }
  return false;
}

inline Real Factorial(int n) {
  Real f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

inline Real IntPower(Real x, int p) {
  Real y = 1;
  for (int i = 0; i < p; ++i) y *= x;
  return y;
}

// The j-th derivative of the Legendre polynomial P_n at t, from the expanded Rodrigues formula
//   P_n(t) = 2^-n sum_k (-1)^k (2n-2k)! / (k! (n-k)! (n-2k)!) t^(n-2k).
inline Real LegendrePolynomialDerivative(int n, int j, Real t) {
  Real sum = 0;
  for (int k = 0; 2 * k <= n; ++k) {
    const int p = n - 2 * k;
    if (p < j) break;
    const Real c = (k % 2 == 0 ? 1 : -1) * Factorial(2 * n - 2 * k) /
                   (Factorial(k) * Factorial(n - k) * Factorial(n - 2 * k));
    sum += c * Factorial(p) / Factorial(p - j) * IntPower(t, p - j);
  }
  return sum / IntPower(2, n);
}

// Schmidt semi-normalisation: 1 for m = 0, sqrt(2 (n-m)! / (n+m)!) otherwise.
inline Real SchmidtFactor(int n, int m) {
  return m == 0 ? Real(1) : std::sqrt(2 * Factorial(n - m) / Factorial(n + m));
}

// P(n,m) = S(n,m) s^m d^m P_n/dt^m at t = cos(theta) = sin(phi'), s = sin(theta) = cos(phi').
inline Real SchmidtP(int n, int m, Real t, Real s) {
  return SchmidtFactor(n, m) * IntPower(s, m) * LegendrePolynomialDerivative(n, m, t);
}

// dP(n,m)/dphi' with phi' = pi/2 - theta: d/dphi' [s^m D_m(t)] = -m t s^(m-1) D_m + s^(m+1) D_m+1,
// since dt/dphi' = s and ds/dphi' = -t.
inline Real SchmidtDPdLatitude(int n, int m, Real t, Real s) {
  Real d = IntPower(s, m + 1) * LegendrePolynomialDerivative(n, m + 1, t);
  if (m > 0) d -= m * t * IntPower(s, m - 1) * LegendrePolynomialDerivative(n, m, t);
  return SchmidtFactor(n, m) * d;
}

// The Legendre values of degrees 1..12 at one colatitude.
struct LegendreRow {
  Real P[13][13] = {};
  LegendreRow(Real t, Real s) {
    for (int n = 1; n <= 12; ++n)
      for (int m = 0; m <= n; ++m) P[n][m] = SchmidtP(n, m, t, s);
  }
};

// V(r, theta, lambda) = a sum_n (a/r)^(n+1) sum_m (g cos m lambda + h sin m lambda) P(n,m)(cos
// theta), with the coefficients moved to the decimal year linearly from the epoch.
inline Real Potential(const ReferenceModel& model, double year, Real r, Real theta, Real lambda) {
  const Real a = 6371.2L;
  const Real dt = Real(year) - Real(model.epoch);
  const LegendreRow row(std::cos(theta), std::sin(theta));
  Real V = 0;
  for (int n = 1; n <= 12; ++n) {
    Real sum = 0;
    for (int m = 0; m <= n; ++m) {
      const Real g = model.g[n][m] + dt * model.gDot[n][m];
      const Real h = model.h[n][m] + dt * model.hDot[n][m];
      sum += (g * std::cos(m * lambda) + h * std::sin(m * lambda)) * row.P[n][m];
    }
    V += IntPower(a / r, n + 1) * sum;
  }
  return a * V;
}

// Field components in the geodetic frame, nT.
struct ReferenceVector {
  Real X = 0;  // geodetic north
  Real Y = 0;  // east
  Real Z = 0;  // down, along the ellipsoid normal
};

// Derivatives are fourth-order central differences,
//   f'(u) = [8 (f(u+d) - f(u-d)) - (f(u+2d) - f(u-2d))] / (12 d),
// whose truncation error is (k d)^4 / 30 of a term varying like cos(k u). With degree and order
// at most 12 the steps below make it negligible (< 1e-10 of the field), and the long double
// rounding of V (about 1e-10 nT km) divided by the step stays below 1e-4 nT even at the points
// 11 m from the pole axis (89.9999 degrees), where the longitude step spans only 3 mm.
inline constexpr Real kRadiusStepKm = 0.01L;
inline constexpr Real kColatitudeStep = 1e-6L;  // rad
inline constexpr Real kLongitudeStep = 3e-4L;   // rad
// Within 1 m of the axis the spherical coordinates degenerate (1/sin theta), so there the
// gradient is taken along the ECEF axes instead, with this step (km).
inline constexpr Real kAxisDistanceKm = 1e-3L;
inline constexpr Real kCartesianStepKm = 1e-3L;

template <class F>
Real CentralDifference(F f, Real u, Real d) {
  return (8 * (f(u + d) - f(u - d)) - (f(u + 2 * d) - f(u - 2 * d))) / (12 * d);
}

// The field of the model at a geodetic point (WGS 84: a = 6378.137 km, f = 1/298.257223563) and a
// decimal year: B = -grad V.
inline ReferenceVector ReferenceField(const ReferenceModel& model, double year, double latDeg,
                                      double lonDeg, double heightKm) {
  const Real phi = Real(latDeg) * kRefPi / 180;
  const Real lambda = Real(lonDeg) * kRefPi / 180;
  const Real h = heightKm;
  const Real aE = 6378.137L;
  const Real f = 1 / 298.257223563L;
  const Real e2 = f * (2 - f);

  // ECEF position (km) of the geodetic point.
  const Real sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  const Real sinLam = std::sin(lambda), cosLam = std::cos(lambda);
  const Real N = aE / std::sqrt(1 - e2 * sinPhi * sinPhi);
  const Real px = (N + h) * cosPhi * cosLam;
  const Real py = (N + h) * cosPhi * sinLam;
  const Real pz = (N * (1 - e2) + h) * sinPhi;
  const Real p = std::sqrt(px * px + py * py);
  const Real r = std::sqrt(p * p + pz * pz);
  const Real theta = std::atan2(p, pz);

  // Gradient of V in ECEF (nT).
  Real gx = 0, gy = 0, gz = 0;
  if (p < kAxisDistanceKm) {
    auto VAt = [&](Real x, Real y, Real z) {
      return Potential(model, year, std::sqrt(x * x + y * y + z * z),
                       std::atan2(std::sqrt(x * x + y * y), z), std::atan2(y, x));
    };
    const Real d = kCartesianStepKm;
    gx = CentralDifference([&](Real u) { return VAt(u, py, pz); }, px, d);
    gy = CentralDifference([&](Real u) { return VAt(px, u, pz); }, py, d);
    gz = CentralDifference([&](Real u) { return VAt(px, py, u); }, pz, d);
  } else {
    const Real dVdr = CentralDifference(
        [&](Real u) { return Potential(model, year, u, theta, lambda); }, r, kRadiusStepKm);
    const Real dVdTheta = CentralDifference(
        [&](Real u) { return Potential(model, year, r, u, lambda); }, theta, kColatitudeStep);
    const Real dVdLambda = CentralDifference(
        [&](Real u) { return Potential(model, year, r, theta, u); }, lambda, kLongitudeStep);
    // grad V = V_r r^ + V_theta / r theta^ + V_lambda / (r sin theta) lambda^.
    const Real st = std::sin(theta), ct = std::cos(theta);
    const Real gr = dVdr, gt = dVdTheta / r, gl = dVdLambda / (r * st);
    gx = gr * st * cosLam + gt * ct * cosLam - gl * sinLam;
    gy = gr * st * sinLam + gt * ct * sinLam + gl * cosLam;
    gz = gr * ct - gt * st;
  }
  const Real bx = -gx, by = -gy, bz = -gz;

  // Geodetic north, east and down unit vectors at (phi, lambda).
  ReferenceVector out;
  out.X = -sinPhi * cosLam * bx - sinPhi * sinLam * by + cosPhi * bz;
  out.Y = -sinLam * bx + cosLam * by;
  out.Z = -cosPhi * cosLam * bx - cosPhi * sinLam * by - sinPhi * bz;
  return out;
}

// The seven elements of a field vector, by their definitions.
struct ReferenceElements {
  Real X, Y, Z, H, F;
  Real D, I;  // degrees
};

inline ReferenceElements ElementsOf(const ReferenceVector& v) {
  ReferenceElements e{};
  e.X = v.X;
  e.Y = v.Y;
  e.Z = v.Z;
  e.H = std::sqrt(v.X * v.X + v.Y * v.Y);
  e.F = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
  e.D = std::atan2(v.Y, v.X) * 180 / kRefPi;
  e.I = std::atan2(v.Z, e.H) * 180 / kRefPi;
  return e;
}

// Elements and their yearly rates, the rates by central differences between dates.
struct ReferenceResult {
  ReferenceElements value;
  ReferenceElements rate;  // per year
};

inline ReferenceResult ReferenceEvaluate(const ReferenceModel& model, double year, double latDeg,
                                         double lonDeg, double heightKm) {
  // The coefficients are linear in time, so X, Y, Z are too; D, I, H and F bend, and near the
  // poles D turns by more than 1 degree a year. Richardson's combination of the central
  // differences over +-0.1 and +-0.2 yr, (4 R(0.1) - R(0.2)) / 3, removes the dt^2 term of the
  // bending; the long steps divide the reference's own error (< 1e-5 nT) by 0.2 or more.
  const double dt = 0.1;
  auto at = [&](double t) {
    return ElementsOf(ReferenceField(model, t, latDeg, lonDeg, heightKm));
  };
  const ReferenceElements now = at(year), m1 = at(year - dt), p1 = at(year + dt),
                          m2 = at(year - 2 * dt), p2 = at(year + 2 * dt);
  auto rate = [&](Real ReferenceElements::*field, bool angle) {
    auto change = [&](const ReferenceElements& b, const ReferenceElements& a) {
      Real d = a.*field - b.*field;
      if (angle) d -= 360 * std::round(d / 360);  // D passes +-180 without a jump
      return d;
    };
    const Real r1 = change(m1, p1) / (2 * Real(dt));
    const Real r2 = change(m2, p2) / (4 * Real(dt));
    return (4 * r1 - r2) / 3;
  };
  ReferenceResult result;
  result.value = now;
  result.rate.X = rate(&ReferenceElements::X, false);
  result.rate.Y = rate(&ReferenceElements::Y, false);
  result.rate.Z = rate(&ReferenceElements::Z, false);
  result.rate.H = rate(&ReferenceElements::H, false);
  result.rate.F = rate(&ReferenceElements::F, false);
  result.rate.D = rate(&ReferenceElements::D, true);
  result.rate.I = rate(&ReferenceElements::I, true);
  return result;
}

}  // namespace kelvor::test
