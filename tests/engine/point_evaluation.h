// The engine's point computation driven directly, without the declination request's sea level,
// geoid and calendar month: a geodetic point at a height above the ellipsoid and a decimal year.
#pragma once

#include "wmm_calculator.h"

namespace kelvor::test {

// Fills calc's request records for the point and date and computes the field into m_elements;
// returns WMM_ComputeField's result.
inline bool EvaluateAt(CWMMCalculator& calc, double decimalYear, double latDeg, double lonDeg,
                       double heightKm) {
  calc.m_geodetic.latitude = latDeg;
  calc.m_geodetic.longitude = lonDeg;
  calc.m_geodetic.height_above_ellipsoid = heightKm;
  calc.m_geodetic.height_above_geoid = heightKm;
  calc.WMM_GeodeticToSpherical(calc.m_ellipsoid, calc.m_geodetic, calc.m_spherical);
  calc.m_date.decimal_year = decimalYear;
  calc.WMM_TimeAdjustModel(calc.m_date, *calc.m_model, *calc.m_timedModel);
  return calc.WMM_ComputeField(calc.m_ellipsoid, calc.m_spherical, calc.m_geodetic,
                               *calc.m_timedModel, calc.m_elements);
}

}  // namespace kelvor::test
