// Computations over dates through the public API: the field at a place over a series of dates,
// the poles along a track of dates and a bearing carried between two dates, each on the
// library's one form of it (geomag/series.h) with a catalogue shared between threads.
#include "kelvor/series.h"

#include <cmath>

#include "catalogue_impl.h"
#include "geomag/series.h"
#include "kelvor/bearing.h"
#include "kelvor/error.h"
#include "kelvor/geodesy.h"

namespace kelvor::geomag {

// Checks the arguments of the public calls, runs the internal computations on them and converts
// what comes back to the public types. The field series and the carried bearing go through a
// CatalogueDates built for the one call, which selects a model for a year and computes a point
// with it; the pole track needs only a ModelCatalogue. The computations report trouble as a
// DatedFailure, which Throw turns into an Error before conversion starts, so a caller gets a whole
// result or an exception. The checks come first because the code after them dereferences the
// catalogue pointer.
static_assert(kModelSpanYears == kModelValidityYears);

namespace {

// One call's means of computing points with a shared catalogue: its own evaluators (through a
// catalogue of the shared store), its own engine for the UTM grid, the catalogue's geoid grid.
class CatalogueDates final : public DatedModels {
 public:
  CatalogueDates(const Catalogue& catalogue, const ModelChoice& choice)
      : m_catalogue(catalogue),
        m_models(catalogue.impl().store, ToCatalogueChoice(choice)),
        m_geodesy(catalogue.DataDirectory(), CWMMCalculator::WithoutDataFiles{}) {}

  const ModelCatalogue::Selection* Select(double decimalYear, DatedFailure& failure) override {
    return SelectClassified(
        m_models.Choice(), decimalYear, failure,
        [&](double year, std::string& error) { return m_models.Select(year, error); });
  }

  // The catalogue's geoid grid is asked for only when the height is above mean sea level. Other
  // heights pass the grid of this object's own engine, which was built without data files, because
  // ComputePoint takes a grid in either case.
  PointResult Compute(const ModelCatalogue::Selection& model, const PointInput& input) override {
    const GeoidGrid& grid = input.height_ref == HeightRef::kMeanSeaLevel
                                ? m_catalogue.impl().Geoid()
                                : m_geodesy.m_geoid;
    return ComputePoint(m_geodesy, grid, model, input);
  }

 private:
  // Held by reference, so the catalogue must outlive this object; the functions below keep it as a
  // local for that reason.
  const Catalogue& m_catalogue;
  ModelCatalogue m_models;
  CWMMCalculator m_geodesy;
};

void RequireCatalogue(const std::shared_ptr<const Catalogue>& catalogue) {
  if (!catalogue) throw Error(ErrorKind::kInvalidArgument, "no catalogue given");
}

// Tests only that the numbers are finite, not their ranges: a latitude of 95 passes here.
void RequireFinitePlace(const Place& place) {
  if (!std::isfinite(place.latitude_deg))
    throw Error(ErrorKind::kInvalidArgument, "latitude is not a finite number");
  if (!std::isfinite(place.longitude_deg))
    throw Error(ErrorKind::kInvalidArgument, "longitude is not a finite number");
  if (!std::isfinite(place.height_m))
    throw Error(ErrorKind::kInvalidArgument, "height is not a finite number");
}

// Refuses dates that are not finite or more of them than the limit, before any is computed.
void RequireDates(std::span<const DateOrYear> dates, const SeriesOptions& options) {
  // A count equal to the limit passes: with a limit of 100, 100 dates are taken and 101 refused.
  if (dates.size() > options.limit)
    throw Error(ErrorKind::kOutOfRange, std::to_string(dates.size()) +
                                            " dates are more than the limit of " +
                                            std::to_string(options.limit));
  for (const DateOrYear& date : dates) {
    if (date.day && !IsValidDate(*date.day))
      DecimalYearOf(*date.day);  // throws its kInvalidArgument, naming the day
    // The decimal year is tested only for an entry without a calendar day; where a day is set, the
    // day decides.
    if (!date.day && !std::isfinite(date.decimal_year))
      throw Error(ErrorKind::kInvalidArgument, "decimal year is not a finite number");
  }
}

// The result keeps the pointer, not the flag's value, so the flag must live until the computation
// ends. A null flag gives an empty StopRequested.
StopRequested StopOf(const std::atomic<bool>* cancel) {
  if (cancel == nullptr) return {};
  // Relaxed order is enough because the flag stands alone: no other data is read on the strength
  // of it.
  return [cancel] { return cancel->load(std::memory_order_relaxed); };
}

// Leaves the year unset, since one place serves many dates; SeriesAt reads each row's year from
// the input returned with that row.
PointInput InputOf(const Place& place) {
  PointInput input;
  input.latitude = place.latitude_deg;
  input.longitude = place.longitude_deg;
  input.height = place.height_m;
  input.height_ref = ToHeightRef(place.height_reference);
  return input;
}

[[noreturn]] void Throw(const DatedFailure& failure) {
  throw Error(failure.kind, failure.message);
}

}  // namespace

std::vector<DateOrYear> DatesFrom(const CalendarDate& from, const CalendarDate& to,
                                  const DateStep& step, std::size_t limit) {
  std::vector<DateOrYear> dates;
  for (const CalendarDate& day : DateRange(from, to, step, limit))
    dates.push_back(DateOrYear::Day(day));
  return dates;
}

FieldSeries SeriesAt(const std::shared_ptr<const Catalogue>& catalogue, const ModelChoice& choice,
                     const Place& place, std::span<const DateOrYear> dates,
                     const SeriesOptions& options) {
  RequireCatalogue(catalogue);
  RequireFinitePlace(place);
  RequireDates(dates, options);
  CatalogueDates models(*catalogue, choice);
  PointSeries series;
  if (auto failure = ComputeSeries(models, InputOf(place), dates, StopOf(options.cancel), series))
    Throw(*failure);
  FieldSeries out;
  out.rows.reserve(series.rows.size());
  // Rows are converted one for one and in order, because the changes below index into them.
  for (const DatedPoint& row : series.rows)
    out.rows.push_back({row.date, ToFieldResult(row.result, row.summary, row.outside_validity,
                                                place, row.input.decimal_year)});
  // A change names the first row under the new model, so its row must be at least 1: for row 3 the
  // old model is read from rows[2] and the new one from rows[3].
  for (const SeriesModelChange& change : series.changes)
    out.changes.push_back({change.row, change.decimal_year, out.rows[change.row - 1].field.model,
                           out.rows[change.row].field.model});
  return out;
}

std::vector<DatedPoleSet> PolesAlong(const Catalogue& catalogue, const ModelChoice& choice,
                                     std::span<const DateOrYear> dates,
                                     const SeriesOptions& options) {
  RequireDates(dates, options);
  ModelCatalogue models(catalogue.impl().store, ToCatalogueChoice(choice));
  std::vector<PolesRow> rows;
  // Not a recursion: the ModelCatalogue argument and the output vector choose the internal
  // overload.
  if (auto failure = PolesAlong(models, dates, StopOf(options.cancel), rows)) Throw(*failure);
  std::vector<DatedPoleSet> track;
  track.reserve(rows.size());
  for (const PolesRow& row : rows) {
    DatedPoleSet& d = track.emplace_back();
    d.date = row.date;
    const Poles& p = row.poles;
    d.poles.north_dip = {p.north_dip.position.latitude, p.north_dip.position.longitude};
    d.poles.south_dip = {p.south_dip.position.latitude, p.south_dip.position.longitude};
    d.poles.north_geomagnetic = {p.geomagnetic.north.latitude, p.geomagnetic.north.longitude};
    d.poles.south_geomagnetic = {p.geomagnetic.south.latitude, p.geomagnetic.south.longitude};
    d.poles.model = row.summary;
    // The internal rows carry warnings as bare text, so the code is set here, the same for each.
    for (const std::string& text : row.warnings)
      d.warnings.push_back({Warning::Code::kOutsideValidity, text});
  }
  return track;
}

BearingCarry CarryBearingAt(const std::shared_ptr<const Catalogue>& catalogue,
                            const ModelChoice& choice, const Place& place, double magnetic_then_deg,
                            const DateOrYear& then, const DateOrYear& now) {
  RequireCatalogue(catalogue);
  RequireFinitePlace(place);
  // Gathered in an array so that the series check serves both dates, under the default limit.
  const DateOrYear both[] = {then, now};
  RequireDates(both, {});
  // Called only for its check: the result is dropped and the bearing goes on as the caller gave
  // it.
  NormalizeBearingDeg(magnetic_then_deg);  // throws for a bearing that is not finite
  CatalogueDates models(*catalogue, choice);
  CarriedAtPlace carry;
  if (auto failure =
          CarryBearingBetween(models, InputOf(place), magnetic_then_deg, then, now, carry))
    Throw(*failure);
  // One conversion for both dates, so the two sides of the result are filled alike.
  const auto side = [](const DatedDeclinationRow& row) {
    return DeclinationAt{row.date,
                         {row.date.decimal_year, row.degrees, row.uncertainty, row.model_key},
                         row.horizontal_intensity,
                         row.summary,
                         row.coded_warnings};
  };
  return {side(carry.then), side(carry.now), carry.carried};
}

}  // namespace kelvor::geomag
