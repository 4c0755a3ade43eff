// The places around a field: the magnetic poles of a model on a date, and a point's UTM zone and
// grid convergence on the WGS 84 ellipsoid.
//
//   auto poles = kelvor::geomag::PolesOn(*catalogue, {}, 2026.0);
//   // poles.north_dip.latitude_deg: about 85.8
//   auto track = kelvor::geomag::PolesAlong(*catalogue, {}, kelvor::geomag::DatesFrom(
//       {1900, 1, 1}, {2025, 1, 1}, {kelvor::geomag::DateStep::Unit::kYear, 5}));
//   // track[0].poles.model.key == "IGRF14"; 26 dates
//   auto utm = kelvor::geomag::UtmOf(39.9, 116.3);  // zone 50, hemisphere 'N'
#pragma once

#include <span>
#include <vector>

#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/export.h"
#include "kelvor/field.h"
#include "kelvor/series.h"

namespace kelvor::geomag {

struct PoleLocation {
  double latitude_deg = 0;
  double longitude_deg = 0;  // [-180, 180)
};

struct PoleSet {
  // Where the field is vertical (H = 0), found by following the horizontal field from the
  // centred dipole's pole; at the height of the ellipsoid.
  PoleLocation north_dip, south_dip;
  // Where the axis of the model's centred dipole (its degree-1 terms) meets the sphere.
  PoleLocation north_geomagnetic, south_geomagnetic;
  ModelSummary model;
};

// The poles of the model the choice takes on a date. Throws as Catalogue::ModelOn, and
// kOutOfRange when a dip pole cannot be found (a user's model without one).
KELVOR_API PoleSet PolesOn(const Catalogue& catalogue, const ModelChoice& choice,
                           double decimal_year);

// The poles on one date of a track.
struct DatedPoleSet {
  DateOrYear date;
  PoleSet poles;
  std::vector<Warning> warnings;  // kOutsideValidity for a date outside a named model's validity
};

// The poles of the model the choice takes on each date, in order. Throws as PolesOn for the first
// date that fails, its message followed by the date when there is more than one ("...
// (1899-01-01)"); kInvalidArgument for a decimal year that is not finite; kOutOfRange for more
// dates than options.limit; kCancelled when options.cancel is set.
KELVOR_API std::vector<DatedPoleSet> PolesAlong(const Catalogue& catalogue,
                                                const ModelChoice& choice,
                                                std::span<const DateOrYear> dates,
                                                const SeriesOptions& options = {});

// A point in its UTM zone: UTM's coordinates (the Transverse Mercator scaled by k0 = 0.9996 about
// the false origin) and the projection's own at scale 1 on the central meridian.
struct UtmPosition {
  int zone = 0;                     // 1..60
  char hemisphere = 'N';            // 'N' or 'S'
  double central_meridian_deg = 0;  // 6 zone - 183
  double easting_m = 0;             // UTM; false easting 500 km included
  double northing_m = 0;            // UTM; false northing 10,000 km included in the south
  double point_scale = 0;           // UTM's scale at the point (k0 times the projection's)
  double easting_scale1_m = 0;      // the same at scale 1
  double northing_scale1_m = 0;
  double point_scale_scale1 = 0;
  double convergence_deg = 0;  // grid north east of true north positive
};

// The point's UTM coordinates in its zone: the zone of its longitude, widened as UTM widens it
// over south-west Norway (56 to 64 N) and Svalbard (72 N and up). Throws kInvalidArgument for NaN
// input, kOutOfRange for a latitude outside [-80.5, 84.5] (UTM's zones with their half-degree
// overlap) or a longitude outside [-180, 360].
KELVOR_API UtmPosition UtmOf(double latitude_deg, double longitude_deg);

}  // namespace kelvor::geomag
