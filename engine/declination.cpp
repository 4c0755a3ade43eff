// The declination request: the magnetic declination at sea level on day 1 of a month, with the
// grid variation left in m_elements.
#include "wmm_calculator.h"

double CWMMCalculator::ComputeDeclination(std::int32_t year, std::int32_t month, double longitude,
                                          double latitude) {
  m_geodetic.longitude = longitude;
  m_geodetic.latitude = latitude;
  m_geoid.use_geoid = 1;
  m_geodetic.height_above_geoid = 0;

  if (year > 2015 || year < 2010) {
    m_log += "Error:the Year out of range 2010-2015,set default 2010.\r\n";
    year = 2010;
  }
  m_date.year = year;
  m_date.month = month;
  m_date.day = 1;
  // An invalid month leaves the decimal year at the model's epoch (the month message says why).
  if (m_model) m_date.decimal_year = m_model->epoch;
  WMM_DateToDecimalYear(m_date);

  // A failed lookup (logged) applies no correction: the height above the ellipsoid is then the
  // height above sea level.
  double geoidHeight = 0;  // m
  if (m_geoid.use_geoid == 1) {
    WMM_GetGeoidHeight(m_geodetic.latitude, m_geodetic.longitude, geoidHeight, m_geoid);
    m_geodetic.height_above_ellipsoid = geoidHeight / 1000 + m_geodetic.height_above_geoid;
  } else {
    m_geodetic.height_above_ellipsoid = m_geodetic.height_above_geoid;
  }
  // Without both coefficient sets construction set no constants and there is nothing to compute
  // with: the request ends here, its own messages logged after construction's reason.
  if (!m_model || !m_timedModel) return 0.0;
  WMM_GeodeticToSpherical(m_ellipsoid, m_geodetic, m_spherical);
  WMM_TimeAdjustModel(m_date, *m_model, *m_timedModel);

  // Coefficients that were never read are not a model: evaluate nothing (the log already holds
  // the coefficient file's message).
  if (!m_coefficientsLoaded) return 0.0;
  WMM_ComputeField(m_ellipsoid, m_spherical, m_geodetic, *m_timedModel, m_elements);

  const double D = m_elements.declination;
  const double lambda = m_geodetic.longitude;
  const double phi = m_geodetic.latitude;
  // Beyond 55 degrees the grid is taken as polar stereographic, whose grid north runs along the
  // Greenwich meridian: GV = D -/+ lambda. Between them, the UTM convergence.
  if (phi >= 55) {
    m_elements.grid_variation = D - lambda;
  } else if (phi <= -55) {
    m_elements.grid_variation = D + lambda;
  } else {
    UtmParameters utm;
    if (WMM_GetGridConvergence(m_geodetic, utm)) m_elements.grid_variation = D - utm.convergence;
  }
  return D;
}
