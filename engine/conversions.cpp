// Date and coordinate conversion: calendar date to decimal year, geodetic to geocentric
// spherical coordinates, and the linear time adjustment of the Gauss coefficients.
//
// Notation: phi geodetic latitude (radians); a semi-major axis, e2 first eccentricity squared;
// h height above the ellipsoid (km); Rn radius of curvature in the prime vertical (km).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "wmm_calculator.h"

namespace {

const double kPi = 2 * std::acos(0.0);

bool IsLeapYear(std::int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

bool CWMMCalculator::WMM_DateToDecimalYear(CalendarDate& date) {
  const bool leap = IsLeapYear(date.year);
  const int monthDays[13] = {0, 31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.month < 1 || date.month > 12) {
    m_log += "Error:The Month entered is invalid, valid months are '1 to 12'\r\n";
    return false;
  }
  if (date.day < 1 || date.day > monthDays[date.month]) {
    m_log += "Error:The day entered is invalid\r\n";
    return false;
  }
  int dayOfYear = date.day;
  for (int i = 0; i < date.month; ++i) dayOfYear += monthDays[i];
  date.decimal_year = date.year + (dayOfYear - 1) / (365.0 + (leap ? 1 : 0));
  return true;
}

void CWMMCalculator::WMM_GeodeticToSpherical(const Ellipsoid& ellipsoid,
                                             const GeodeticPoint& geodetic,
                                             SphericalPoint& spherical) {
  const double a = ellipsoid.semi_major_axis;
  const double e2 = ellipsoid.eccentricity_sq;
  const double h = geodetic.height_above_ellipsoid;
  const double phi = geodetic.latitude * kPi / 180;
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double Rn = a / std::sqrt(1 - e2 * sinPhi * sinPhi);
  const double p = (Rn + h) * cosPhi;             // distance from the rotation axis
  const double z = (Rn * (1 - e2) + h) * sinPhi;  // distance from the equatorial plane
  spherical.radius = std::sqrt(p * p + z * z);
  spherical.geocentric_latitude = std::asin(z / spherical.radius) * 180 / kPi;
  spherical.longitude = geodetic.longitude;
}

void CWMMCalculator::WMM_TimeAdjustModel(const CalendarDate& date, const MagneticModel& main,
                                         MagneticModel& adjusted) {
  adjusted.spare = main.spare;
  adjusted.epoch = main.epoch;
  adjusted.n_max = main.n_max;
  adjusted.n_max_secvar = main.n_max_secvar;
  std::strncpy(adjusted.model_name, main.model_name, sizeof adjusted.model_name - 1);
  adjusted.model_name[sizeof adjusted.model_name - 1] = '\0';

  // g(t) = g(t0) + (t - t0) dg/dt for the terms that have a rate; the others are copied. The
  // terms are stored flat, k = n(n+1)/2 + m, so degrees 1..N are the indices 1..T(N)-1 and those
  // with a rate come first.
  const double dt = date.decimal_year - main.epoch;
  const int k = main.n_max_secvar;
  const int terms = (main.n_max + 1) * (main.n_max + 2) / 2;
  const int withRate = std::min(terms, std::max(1, k * (k + 1) / 2 + k + 1));
  const double* g = main.main_g.get();
  const double* h = main.main_h.get();
  const double* dg = main.secvar_g.get();
  const double* dh = main.secvar_h.get();
  double* gt = adjusted.main_g.get();
  double* ht = adjusted.main_h.get();
  double* dgt = adjusted.secvar_g.get();
  double* dht = adjusted.secvar_h.get();
  // One array a loop: each then has few enough pointers for the compiler to vectorise it.
  for (int i = 1; i < withRate; ++i) gt[i] = g[i] + dt * dg[i];
  for (int i = 1; i < withRate; ++i) ht[i] = h[i] + dt * dh[i];
  for (int i = 1; i < withRate; ++i) dgt[i] = dg[i];
  for (int i = 1; i < withRate; ++i) dht[i] = dh[i];
  for (int i = withRate; i < terms; ++i) {
    ht[i] = h[i];
    gt[i] = g[i];
  }
}
