/*
 * Carries a magnetic bearing from one date to another by way of the true bearing: the old
 * declination is added, the new one subtracted, and each result wrapped to [0, 360). Inputs are
 * checked before any of that arithmetic, with an error that names the bad one. The new magnetic
 * bearing gets an uncertainty when both declinations have one.
 */
#include "kelvor/bearing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kelvor/error.h"

namespace kelvor::geomag {
namespace {

void RequireFinite(double value, const char* what) {
  if (!std::isfinite(value))
    throw Error(ErrorKind::kInvalidArgument, std::string(what) + " is not a finite number");
}

void RequireValid(const DatedDeclination& d, const char* which) {
  RequireFinite(d.decimal_year, (std::string("the decimal year ") + which).c_str());
  RequireFinite(d.declination_deg, (std::string("the declination ") + which).c_str());
  if (d.declination_uncertainty_deg &&
      !(std::isfinite(*d.declination_uncertainty_deg) && *d.declination_uncertainty_deg >= 0))
    throw Error(ErrorKind::kInvalidArgument,
                std::string("the declination's uncertainty ") + which +
                    " is not a finite number of degrees of at least 0");
}

}  // namespace

double NormalizeBearingDeg(double bearing_deg) {
  RequireFinite(bearing_deg, "the bearing");
  // fmod keeps the sign of its first argument: 725 gives 5, but -30 stays -30 and needs the added
  // 360 to become 330.
  const double wrapped = std::fmod(bearing_deg, 360.0);
  const double bearing = wrapped < 0 ? wrapped + 360.0 : wrapped;
  // -1e-17 + 360 rounds to 360, which is 0; and -0 is 0.
  return bearing >= 360.0 ? 0.0 : bearing + 0.0;
}

CarriedBearing CarryBearing(double magnetic_then_deg, const DatedDeclination& then,
                            const DatedDeclination& now, double model_span_years) {
  RequireFinite(magnetic_then_deg, "the magnetic bearing");
  RequireValid(then, "then");
  RequireValid(now, "now");
  if (!(std::isfinite(model_span_years) && model_span_years > 0))
    throw Error(ErrorKind::kInvalidArgument, "the model's span is not a positive number of years");
  CarriedBearing carried;
  carried.true_bearing_deg = NormalizeBearingDeg(magnetic_then_deg + then.declination_deg);
  carried.magnetic_bearing_deg =
      NormalizeBearingDeg(carried.true_bearing_deg - now.declination_deg);
  carried.true_bearing_uncertainty_deg = then.declination_uncertainty_deg;
  // Without both uncertainties the new bearing's stays unset and basis keeps its default.
  if (!then.declination_uncertainty_deg || !now.declination_uncertainty_deg) return carried;
  const double sigmaThen = *then.declination_uncertainty_deg;
  const double sigmaNow = *now.declination_uncertainty_deg;
  if (then.model != now.model) {
    // Two models' errors are combined as independent ones: 0.3 and 0.4 give 0.5.
    carried.magnetic_bearing_uncertainty_deg = std::hypot(sigmaThen, sigmaNow);
    carried.basis = CarriedBearing::Basis::kTwoModels;
  } else {
    // Within one model the larger uncertainty is scaled by the share of the span between the
    // dates: 0.3 and 0.4 over 2 years of 5 give 0.16, and equal dates give 0.
    const double years = std::fabs(now.decimal_year - then.decimal_year);
    carried.magnetic_bearing_uncertainty_deg =
        std::max(sigmaThen, sigmaNow) * years / model_span_years;
    carried.basis = CarriedBearing::Basis::kOneModel;
  }
  return carried;
}

}  // namespace kelvor::geomag
