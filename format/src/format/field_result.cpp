/*
 * Carries a result of the public API over into the internal record that the row and text
 * formatters read. The place and the decimal year become the record's input, the computed values,
 * grid, warnings and one-sigma values its result, and the model summary its model. Values are
 * copied as they stand and none is computed anew; what is decided here is which enumerators
 * correspond, which warnings raise a flag, and whether the model's key is passed on.
 */
#include "format/field_result.h"

namespace kelvor::format {

FieldRecord FieldRecordOf(const geomag::Place& place, const geomag::FieldResult& result,
                          std::optional<geomag::CalendarDate> date, bool user_file) {
  using geomag::Warning;
  FieldRecord record;
  record.date = date;
  PointInput& in = record.input;
  in.latitude = place.latitude_deg;
  in.longitude = place.longitude_deg;
  in.height = place.height_m;
  in.height_ref = place.height_reference == geomag::HeightReference::kEllipsoid
                      ? geomag::HeightRef::kEllipsoid
                      : geomag::HeightRef::kMeanSeaLevel;
  in.decimal_year = result.decimal_year;

  PointResult& out = record.result;
  out.ok = true;
  const geomag::FieldValues& v = result.values;
  // Matched by position alone: the order must be that of the members of out.elements. Two entries
  // exchanged here would still compile and come out under each other's keys.
  out.elements = {v.declination_deg,
                  v.inclination_deg,
                  v.total_intensity_nT,
                  v.horizontal_intensity_nT,
                  v.north_nT,
                  v.east_nT,
                  v.down_nT,
                  v.grid_variation_deg,
                  v.declination_rate_deg_per_yr,
                  v.inclination_rate_deg_per_yr,
                  v.total_intensity_rate_nT_per_yr,
                  v.horizontal_intensity_rate_nT_per_yr,
                  v.north_rate_nT_per_yr,
                  v.east_rate_nT_per_yr,
                  v.down_rate_nT_per_yr,
                  v.grid_variation_rate_deg_per_yr};
  out.geoid_height = result.geoid_height_m;
  using Kind = geomag::GridReference::Kind;
  // Every kind other than UTM and polar north ends as polar south, so a kind added to the API
  // needs a branch of its own here.
  out.grid.kind = result.grid.kind == geomag::GridNorth::Kind::kUtm          ? Kind::kUtm
                  : result.grid.kind == geomag::GridNorth::Kind::kPolarNorth ? Kind::kPolarNorth
                                                                             : Kind::kPolarSouth;
  out.grid.zone = result.grid.utm_zone;
  out.grid.hemisphere = result.grid.hemisphere;
  out.grid.convergence = result.grid.convergence_deg;
  bool outside_validity = false;
  // Every text is kept, in order; the codes serve the two flags, and outside_validity must be
  // settled before uncertainty_withheld is computed below.
  for (const Warning& w : result.warnings) {
    out.warnings.push_back(w.text);
    if (w.code == Warning::Code::kOutsideHeightDomain) out.outside_height_domain = true;
    if (w.code == Warning::Code::kOutsideValidity) outside_validity = true;
  }
  if (result.uncertainty) {
    const geomag::OneSigma& s = *result.uncertainty;
    geomag::FieldUncertainty u;
    u.declination = s.declination_deg;
    u.inclination = s.inclination_deg;
    u.x = s.north_nT;
    u.y = s.east_nT;
    u.z = s.down_nT;
    u.h = s.horizontal_intensity_nT;
    u.f = s.total_intensity_nT;
    out.uncertainty = u;
  }
  // Needs both conditions: a model without an error model stays false here even outside its
  // validity, so that the text says it has no published uncertainty instead of that none is
  // claimed for the date.
  out.uncertainty_withheld = result.model.has_uncertainty && outside_validity;
  out.geomagnetic = {result.geomagnetic_latitude_deg, result.geomagnetic_longitude_deg};

  record.model.name = result.model.name;
  record.model.epoch = result.model.epoch_year;
  record.model.valid_from = result.model.valid_from_year;
  record.model.valid_until = result.model.valid_until_year;
  // An empty key becomes null in the JSON model object.
  record.model.key = user_file ? std::string() : result.model.key;
  return record;
}

}  // namespace kelvor::format
