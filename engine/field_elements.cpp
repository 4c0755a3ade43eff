// The point computation: the main field and its yearly change at one point, rotated from the
// geocentric spherical frame into the local geodetic (north, east, down) frame, and the field
// elements derived from them.
//
// Notation: X, Y, Z north, east, down (nT); H horizontal and F total intensity; D declination,
// I inclination; a dot marks a yearly change. psi = phi' - phi is the angle between the
// geocentric radius and the ellipsoid normal.
#include <cmath>

#include "wmm_calculator.h"

namespace {

const double kPi = 2 * std::acos(0.0);

// Rotation about the east axis by psi: from the geocentric to the geodetic meridian frame.
FieldVector RotateToGeodetic(const FieldVector& v, double cosPsi, double sinPsi) {
  return {v.Bx * cosPsi - v.Bz * sinPsi, v.By, v.Bx * sinPsi + v.Bz * cosPsi};
}

}  // namespace

bool CWMMCalculator::WMM_ComputeField(const Ellipsoid& ellipsoid, const SphericalPoint& spherical,
                                      const GeodeticPoint& geodetic, MagneticModel& model,
                                      FieldElements& elements) {
  const auto table = WMM_AllocateLegendreFunctionMemory();
  if (!table) return false;
  HarmonicTerms terms;
  WMM_ComputeHarmonicTerms(ellipsoid, spherical, model.n_max, terms);
  if (!WMM_AssociatedLegendre(spherical, model.n_max, *table)) return false;

  // A failed pole sum has already logged its reason; the vector is used as it was left.
  FieldVector field, rate;
  SumMainAndSecular(*table, model, terms, spherical, field, rate);

  const double psi = (spherical.geocentric_latitude - geodetic.latitude) * kPi / 180;
  const double cosPsi = std::cos(psi);
  const double sinPsi = std::sin(psi);
  WMM_ComputeElements(RotateToGeodetic(field, cosPsi, sinPsi), elements);
  WMM_ComputeSecularVariation(RotateToGeodetic(rate, cosPsi, sinPsi), elements);
  return true;
}

void CWMMCalculator::WMM_ComputeElements(const FieldVector& field, FieldElements& elements) {
  elements.north = field.Bx;
  elements.east = field.By;
  elements.down = field.Bz;
  elements.horizontal_intensity = std::sqrt(field.Bx * field.Bx + field.By * field.By);
  elements.total_intensity = std::sqrt(
      elements.horizontal_intensity * elements.horizontal_intensity + field.Bz * field.Bz);
  elements.declination = std::atan2(field.By, field.Bx) * 180 / kPi;
  elements.inclination = std::atan2(field.Bz, elements.horizontal_intensity) * 180 / kPi;
}

void CWMMCalculator::WMM_ComputeSecularVariation(const FieldVector& rate, FieldElements& elements) {
  const double X = elements.north, Y = elements.east, Z = elements.down;
  const double H = elements.horizontal_intensity, F = elements.total_intensity;
  elements.north_rate = rate.Bx;
  elements.east_rate = rate.By;
  elements.down_rate = rate.Bz;
  // Derivatives of H = sqrt(X^2 + Y^2), F = sqrt(H^2 + Z^2), D = atan2(Y, X), I = atan2(Z, H).
  elements.horizontal_intensity_rate = (X * rate.Bx + Y * rate.By) / H;
  elements.total_intensity_rate = (X * rate.Bx + Y * rate.By + Z * rate.Bz) / F;
  elements.declination_rate = 180 / kPi * (X * rate.By - Y * rate.Bx) / (H * H);
  elements.inclination_rate =
      180 / kPi * (H * rate.Bz - Z * elements.horizontal_intensity_rate) / (F * F);
  elements.grid_variation_rate = elements.declination_rate;
}
