// UTM zoning and the Transverse Mercator projection of WGS 84 in Krueger's series form, for the
// convergence of meridians (the angle from true north to grid north) at a point.
//
// Notation: phi latitude, lambda longitude, lambda0 central meridian, Lambda = lambda - lambda0
// (radians); chi conformal latitude; (U, V) transverse spherical coordinates (Gauss-Schreiber);
// alpha1..alpha4 the forward series of Krueger (n-series to order 4); c2u and s2u the
// hyperbolic cosine and sine of 2U, c2v and s2v the cosine and sine of 2V, and so on.
// The projection has scale 1 on the central meridian (no 0.9996 factor).
#include <cmath>

#include "wmm_calculator.h"

namespace {

const double kPi = 2 * std::acos(0.0);

// Krueger's forward coefficients alpha1..alpha8 for WGS 84; the projection reads alpha1..alpha4,
// which already give sub-millimetre accuracy within a zone.
const double kSeries[8] = {
    0.0008377318206244697, 7.608527773572486e-07,  1.1976455032424912e-09, 2.429170680397089e-12,
    5.711818370428014e-15, 1.4799979313796617e-17, 4.1076241093707153e-20, 1.210785038922577e-22,
};

double Artanh(double x) {
  return 0.5 * std::log((1 + x) / (1 - x));
}

}  // namespace

bool CWMMCalculator::WMM_GetGridConvergence(const GeodeticPoint& point, UtmParameters& result) {
  const double lonRad = point.longitude * kPi / 180;
  const double latRad = point.latitude * kPi / 180;
  std::int32_t zone = 0;
  char hemisphere = 'N';
  double lambda0 = 0;
  if (!WMM_GetUtmParameters(latRad, lonRad, zone, hemisphere, lambda0)) return false;
  ProjectIntoZone(lonRad, latRad, zone, hemisphere, lambda0, result);
  return true;
}

bool CWMMCalculator::WMM_GetZoneConvergence(const GeodeticPoint& point, std::int32_t zone,
                                            UtmParameters& result) {
  // Written so that NaN fails: the projection tests nothing.
  if (!(zone >= 1 && zone <= 60) || !(point.latitude >= -90 && point.latitude <= 90) ||
      !(point.longitude >= -180 && point.longitude <= 360))
    return false;
  const double lambda0 = zone >= 31 ? kPi * (6 * zone - 183) / 180 : kPi * (6 * zone + 177) / 180;
  // Lambda = lambda - lambda0 is not reduced by the projection; taken into [-180, 180) here so
  // that 350 E and -10 E are the same distance from the central meridian. Beyond 80 degrees from
  // it T = cos(chi) sin(Lambda) nears 1, where the projection divides by 1 - T^2.
  double offset = std::fmod(point.longitude * kPi / 180 - lambda0, 2 * kPi);
  if (offset >= kPi) offset -= 2 * kPi;
  if (offset < -kPi) offset += 2 * kPi;
  if (!(std::fabs(offset) <= 80 * kPi / 180)) return false;
  ProjectIntoZone(lambda0 + offset, point.latitude * kPi / 180, zone,
                  point.latitude < 0 ? 'S' : 'N', lambda0, result);
  return true;
}

void CWMMCalculator::ProjectIntoZone(double longitude, double latitude, std::int32_t zone,
                                     char hemisphere, double lambda0, UtmParameters& result) {
  const double falseNorthing = (hemisphere == 'S' || hemisphere == 's') ? 10000000.0 : 0.0;

  // WGS 84: e, e^2, the rectifying radius A (m) and A / a.
  double easting = 0, northing = 0, pointScale = 0, convergence = 0;
  WMM_TransverseMercatorForward(0.0818191908426215, 0.006694379990141317, 6367449.145823415,
                                0.9983242984312528, kSeries, lambda0, 500000.0, falseNorthing,
                                longitude, latitude, easting, northing, pointScale, convergence);
  result.easting = easting;
  result.northing = northing;
  result.zone = zone;
  result.hemisphere = hemisphere;
  result.central_meridian = lambda0 * 180 / kPi;
  result.convergence = convergence * 180 / kPi;
  result.point_scale = pointScale;
}

bool CWMMCalculator::WMM_GetUtmParameters(double latitude, double longitude, std::int32_t& zone,
                                          char& hemisphere, double& centralMeridian) {
  // Written so that NaN fails both tests: nothing that is not a number in range may reach the
  // integer conversions below. Codes 23 and 24 have no text; the failure shows in the result.
  bool failed = false;
  if (!(latitude >= -80.5 * kPi / 180 && latitude <= 84.5 * kPi / 180)) {
    m_log += WMM_ErrorText(23);
    failed = true;
  }
  if (!(longitude >= -kPi && longitude <= 2 * kPi)) {
    m_log += WMM_ErrorText(24);
    return false;
  }
  if (failed) return false;

  // The extra 1e-10 rad (6e-9 degree) puts a longitude on a zone boundary into the zone east of
  // it. It is added east of Greenwich too: there the round trip degrees -> radians -> degrees
  // lands one unit in the last place below some boundaries (30, 60, 120, 186, 240, 276, 330),
  // which would fall west, and 186 E would not be in the zone of -174 E.
  const double lambda = longitude < 0 ? longitude + (2 * kPi + 1e-10) : longitude + 1e-10;
  const double L = lambda * 180 / kPi;  // 0..360
  const int latDeg = static_cast<int>(latitude * 180 / kPi);
  const int lonDeg = static_cast<int>(L);

  int z = lambda < kPi ? static_cast<int>(L / 6 + 31) : static_cast<int>(L / 6 - 29);
  if (z > 60) z = 1;
  // Norway (56..63 N) and Svalbard (72 N and above) widen some zones.
  if (latDeg >= 56 && latDeg <= 63) {
    if (lonDeg >= 0 && lonDeg <= 2) z = 31;
    if (lonDeg >= 3 && lonDeg <= 11) z = 32;
  }
  if (latDeg >= 72) {
    if (lonDeg >= 0 && lonDeg <= 8) z = 31;
    if (lonDeg >= 9 && lonDeg <= 20) z = 33;
    if (lonDeg >= 21 && lonDeg <= 32) z = 35;
    if (lonDeg >= 33 && lonDeg <= 41) z = 37;
  }

  zone = z;
  centralMeridian = z >= 31 ? kPi * (6 * z - 183) / 180 : kPi * (6 * z + 177) / 180;
  hemisphere = latitude < 0 ? 'S' : 'N';
  return true;
}

namespace {

// The projection of a point; with kPlacement false only the convergence, which needs neither
// U, V nor the scale (a logarithm, an arc tangent and a square root fewer). The convergence is
// the same to the bit either way: the operations that give it are the same.
template <bool kPlacement>
void TransverseMercator(double e, double e2, double rectifyingRadius, double radiusRatio,
                        const double* series, double lambda0, double falseEasting,
                        double falseNorthing, double longitude, double latitude, double& easting,
                        double& northing, double& pointScale, double& convergence) {
  const double Lambda = longitude - lambda0;
  const double cosL = std::cos(Lambda);
  const double sinL = std::sin(Lambda);
  const double sinPhi = std::sin(latitude);
  const double cosPhi = std::cos(latitude);

  // Conformal latitude: tan(chi/2 + pi/4) = tan(phi/2 + pi/4) ((1 - e sin phi)/(1 + e sin
  // phi))^(e/2).
  const double P = std::exp(e * Artanh(e * sinPhi));
  const double part1 = (1 + sinPhi) / P;
  const double part2 = (1 - sinPhi) * P;
  const double D = 1 / (part1 + part2);
  const double cosChi = 2 * cosPhi * D;
  const double sinChi = (part1 - part2) * D;

  const double T = cosChi * sinL;

  const double D2 = 1 / (1 - T * T);
  const double c2u = (1 + T * T) * D2;
  const double s2u = 2 * T * D2;
  const double c2v = (cosChi * cosChi * (1 + cosL * cosL) - 1) * D2;
  const double s2v = 2 * cosL * cosChi * sinChi * D2;

  const double c4u = 1 + 2 * s2u * s2u;
  const double s4u = 2 * c2u * s2u;
  const double c4v = 1 - 2 * s2v * s2v;
  const double s4v = 2 * c2v * s2v;

  const double c6u = c4u * c2u + s4u * s2u;
  const double s6u = s4u * c2u + c4u * s2u;
  const double c6v = c4v * c2v - s4v * s2v;
  const double s6v = s4v * c2v + c4v * s2v;

  const double c8u = 1 + 2 * s4u * s4u;
  const double s8u = 2 * c4u * s4u;
  const double c8v = 1 - 2 * s4v * s4v;
  const double s8v = 2 * c4v * s4v;

  const double a1 = series[0], a2 = series[1], a3 = series[2], a4 = series[3];
  if constexpr (kPlacement) {
    const double U = Artanh(T);
    const double V = std::atan2(sinChi, cosChi * cosL);
    // Summed from the smallest term up, the leading U or V last.
    double Xstar = a4 * s8u * c8v;
    Xstar += a3 * s6u * c6v;
    Xstar += a2 * s4u * c4v;
    Xstar += a1 * s2u * c2v;
    Xstar += U;
    double Ystar = a4 * c8u * s8v;
    Ystar += a3 * c6u * s6v;
    Ystar += a2 * c4u * s4v;
    Ystar += a1 * c2u * s2v;
    Ystar += V;

    easting = rectifyingRadius * Xstar + falseEasting;
    northing = rectifyingRadius * Ystar + falseNorthing;
  }

  double sigma1 = 8 * a4 * c8u * c8v;
  sigma1 += 6 * a3 * c6u * c6v;
  sigma1 += 4 * a2 * c4u * c4v;
  sigma1 += 2 * a1 * c2u * c2v;
  sigma1 += 1;
  double sigma2 = 8 * a4 * s8u * s8v;
  sigma2 += 6 * a3 * s6u * s6v;
  sigma2 += 4 * a2 * s4u * s4v;
  sigma2 += 2 * a1 * s2u * s2v;

  if constexpr (kPlacement)
    pointScale = 2 * radiusRatio * D *
                 std::sqrt((1 - e2 * sinPhi * sinPhi) * D2 * (sigma1 * sigma1 + sigma2 * sigma2));
  convergence = std::atan2(sinChi * sinL, cosL) + std::atan2(sigma2, sigma1);
}

}  // namespace

void CWMMCalculator::WMM_TransverseMercatorForward(
    double e, double e2, double rectifyingRadius, double radiusRatio, const double* series,
    double lambda0, double falseEasting, double falseNorthing, double longitude, double latitude,
    double& easting, double& northing, double& pointScale, double& convergence) {
  TransverseMercator<true>(e, e2, rectifyingRadius, radiusRatio, series, lambda0, falseEasting,
                           falseNorthing, longitude, latitude, easting, northing, pointScale,
                           convergence);
}

bool CWMMCalculator::WMM_GetMeridianConvergence(const GeodeticPoint& point, std::int32_t& zone,
                                                char& hemisphere, double& convergence) {
  const double lonRad = point.longitude * kPi / 180;
  const double latRad = point.latitude * kPi / 180;
  double lambda0 = 0;
  if (!WMM_GetUtmParameters(latRad, lonRad, zone, hemisphere, lambda0)) return false;
  // As ProjectIntoZone projects it.
  const double falseNorthing = (hemisphere == 'S' || hemisphere == 's') ? 10000000.0 : 0.0;
  double easting = 0, northing = 0, pointScale = 0, radians = 0;
  TransverseMercator<false>(0.0818191908426215, 0.006694379990141317, 6367449.145823415,
                            0.9983242984312528, kSeries, lambda0, 500000.0, falseNorthing, lonRad,
                            latRad, easting, northing, pointScale, radians);
  convergence = radians * 180 / kPi;
  return true;
}
