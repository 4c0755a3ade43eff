// A magnetic bearing taken on one date, carried to another: the true bearing it stands for and
// the magnetic bearing of the same line on the second date, with their one-sigma uncertainties.
//
// true = magnetic_then + D_then, magnetic_now = true - D_now (D east positive); bearings in
// degrees clockwise from north, in [0, 360).
//
// The uncertainty of the carried bearing is that of the change D_now - D_then:
// - from two different models, their errors are taken as independent:
//   sqrt(sigma_then^2 + sigma_now^2);
// - within one model, its error at a place is mostly the same error on both dates (the crustal
//   field it leaves out, the error of its main field at the epoch) and cancels in the change;
//   what is left is the error of its secular variation over the interval, which published error
//   models do not give apart. It is bounded by the model's whole declination uncertainty (the
//   larger of the two dates') built up in proportion over the model's span:
//   sigma * |t_now - t_then| / span_years (0 for no interval, sigma at the span's end).
// Where either date claims no uncertainty (no published error model, outside the model's
// validity, the blackout zone around the dip poles) none is claimed for the carry.
//
//   using namespace kelvor::geomag;
//   const CarriedBearing c = CarryBearing(45.0, {1950.4, 14.04, std::nullopt, "IGRF14"},
//                                         {2026.96, 7.65, 0.37, "WMM2025"}, 5.0);
//   // c.true_bearing_deg 59.04, c.magnetic_bearing_deg 51.39, no uncertainty (IGRF publishes none)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/export.h"
#include "kelvor/field.h"

namespace kelvor::geomag {

// A bearing in degrees taken into [0, 360) (360 is 0, -10 is 350). Throws
// Error(kInvalidArgument) for NaN or an infinity.
KELVOR_API double NormalizeBearingDeg(double bearing_deg);

// The declination at the place on one date, and what it came from.
struct DatedDeclination {
  double decimal_year = 0;
  double declination_deg = 0;                         // east positive
  std::optional<double> declination_uncertainty_deg;  // one sigma; none where none is claimed
  std::string model;                                  // the model's key: equal keys, one model
};

struct CarriedBearing {
  double true_bearing_deg = 0;
  double magnetic_bearing_deg = 0;                         // on the second date
  std::optional<double> true_bearing_uncertainty_deg;      // D_then's
  std::optional<double> magnetic_bearing_uncertainty_deg;  // the change's (see above)
  enum class Basis {
    kNone,       // no uncertainty claimed
    kOneModel,   // within one model: its secular variation's, in proportion to the interval
    kTwoModels,  // two models: independent errors
  } basis = Basis::kNone;
};

// The bearing magnetic_then_deg, taken on then's date, carried to now's. model_span_years is the
// span the one model's uncertainty is built up over (a WMM's five years). Throws
// Error(kInvalidArgument) for a bearing, declination, year or uncertainty that is not finite, a
// negative uncertainty or a span that is not positive.
KELVOR_API CarriedBearing CarryBearing(double magnetic_then_deg, const DatedDeclination& then,
                                       const DatedDeclination& now, double model_span_years);

// ---- A bearing carried at a place, its declinations computed ----

// The years a model's declination uncertainty is built up over in a carry within one model: a
// World Magnetic Model's span.
inline constexpr double kModelSpanYears = 5;

// The declination of one date of a carry, with what it came from.
struct DeclinationAt {
  DateOrYear date;
  DatedDeclination declination;  // as CarryBearing took it (model: the choice's key)
  double horizontal_intensity_nT = 0;
  ModelSummary model;
  std::vector<Warning> warnings;  // the date's, as Calculator::Compute gives them
};

struct BearingCarry {
  DeclinationAt then, now;
  CarriedBearing carried;
};

// The bearing magnetic_then_deg taken at place on `then`, carried to `now`: both declinations
// computed as Calculator::Compute computes them (the same place, height and height reference
// give the same numbers), then CarryBearing with kModelSpanYears. Throws Error as
// Calculator::Compute for a date or place that cannot be computed, and as CarryBearing for a
// bearing that is not finite.
//
//   const BearingCarry c = CarryBearingAt(catalogue, {}, {40, -105, 0}, 45.0,
//                                         DateOrYear::Day({1925, 5, 1}),
//                                         DateOrYear::Day({2026, 1, 1}));
//   // c.carried.true_bearing_deg = 45 + c.then.declination.declination_deg
KELVOR_API BearingCarry CarryBearingAt(const std::shared_ptr<const Catalogue>& catalogue,
                                       const ModelChoice& choice, const Place& place,
                                       double magnetic_then_deg, const DateOrYear& then,
                                       const DateOrYear& now);

}  // namespace kelvor::geomag
