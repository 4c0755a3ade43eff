// The poles of a model on a date and a point's UTM coordinates, through the public API.
#include "kelvor/geodesy.h"

#include <cmath>

#include "catalogue_impl.h"
#include "geomag/poles.h"
#include "kelvor/error.h"

namespace kelvor::geomag {

// Selects the model for the date, searches its evaluator for the poles, and copies their positions
// into the public structure; a failed search throws kOutOfRange with the search's own message.
PoleSet PolesOn(const Catalogue& catalogue, const ModelChoice& choice, double decimal_year) {
  if (!std::isfinite(decimal_year))
    throw Error(ErrorKind::kInvalidArgument, "decimal year is not a finite number");
  ModelCatalogue models(catalogue.impl().store, ToCatalogueChoice(choice));
  // s refers to a selection held by models, so models must outlive its last use in Summarize, and
  // no other date may be selected in between.
  const ModelCatalogue::Selection& s = SelectOrThrow(models, decimal_year);
  Poles poles;
  std::string error;
  if (!FindPoles(*s.evaluator, poles, error)) throw Error(ErrorKind::kOutOfRange, error);
  PoleSet set;
  set.north_dip = {poles.north_dip.position.latitude, poles.north_dip.position.longitude};
  set.south_dip = {poles.south_dip.position.latitude, poles.south_dip.position.longitude};
  set.north_geomagnetic = {poles.geomagnetic.north.latitude, poles.geomagnetic.north.longitude};
  set.south_geomagnetic = {poles.geomagnetic.south.latitude, poles.geomagnetic.south.longitude};
  set.model = Summarize(s);
  return set;
}

UtmPosition UtmOf(double latitude_deg, double longitude_deg) {
  // UTM's scale on the central meridian and its false easting, m.
  constexpr double kScale = 0.9996;
  constexpr double kFalseEasting = 500000;
  if (!std::isfinite(latitude_deg) || !std::isfinite(longitude_deg))
    throw Error(ErrorKind::kInvalidArgument, "latitude and longitude must be finite numbers");
  if (latitude_deg < -80.5 || latitude_deg > 84.5)
    throw Error(ErrorKind::kOutOfRange, "latitude " + ReadableNumber(latitude_deg) +
                                            " is outside the UTM zones [-80.5, 84.5]");
  // The range is checked on the longitude as given, before it is normalized below, so normalizing
  // cannot hide an out-of-range input.
  if (auto e = RangeError(longitude_deg, Axis::kLongitude); !e.empty())
    throw Error(ErrorKind::kOutOfRange, e);
  CWMMCalculator geodesy(std::string(), CWMMCalculator::WithoutDataFiles{});
  GeodeticPoint point;
  point.latitude = latitude_deg;
  point.longitude = NormalizeLongitude(longitude_deg);
  UtmParameters utm;
  if (!geodesy.WMM_GetGridConvergence(point, utm))
    throw Error(ErrorKind::kOutOfRange, "no UTM zone for latitude " + ReadableNumber(latitude_deg) +
                                            ", longitude " + ReadableNumber(longitude_deg));
  // Southern northings carry a 10,000,000 m offset, which has to be known before scaling.
  const double falseNorthing = utm.hemisphere == 'S' ? 10000000 : 0;
  UtmPosition p;
  p.zone = utm.zone;
  p.hemisphere = utm.hemisphere;
  // The engine's coordinates are at scale 1 with the false offsets included. Only the distance
  // from the offset is scaled: an easting of 600000 becomes 500000 + 0.9996 * 100000 = 599960, and
  // a southern northing of 9000000 becomes 9000400.
  p.easting_m = kFalseEasting + kScale * (utm.easting - kFalseEasting);
  p.northing_m = falseNorthing + kScale * (utm.northing - falseNorthing);
  // 6z - 183 exactly: the engine's value comes back from radians with an ulp of noise.
  p.central_meridian_deg = 6.0 * utm.zone - 183;
  p.convergence_deg = utm.convergence;
  p.point_scale = kScale * utm.point_scale;
  // The engine's unscaled values are kept too, so a caller can have either form.
  p.easting_scale1_m = utm.easting;
  p.northing_scale1_m = utm.northing;
  p.point_scale_scale1 = utm.point_scale;
  return p;
}

}  // namespace kelvor::geomag
