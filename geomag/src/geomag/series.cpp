/*
 * Walks a list of dates at one place and gives the field, the poles, or a magnetic bearing carried
 * from one date to another. Each date becomes a decimal year, the year selects a model, and the
 * selection is used and its description copied into the row before the next date is selected.
 * Success is nullopt and the first failure ends the run, its DatedFailure carrying a kind and a
 * message.
 */
#include "geomag/series.h"

#include <algorithm>
#include <cmath>

#include "catalogue_impl.h"
#include "geomag/date_steps.h"
#include "text/text.h"

namespace kelvor::geomag {

namespace {

// The decimal year of a date: a calendar day's by the one conversion every program uses.
double YearOf(const ModelDate& date) {
  // A calendar day takes precedence: when day is set, the decimal_year stored beside it is not
  // read.
  return date.day ? DecimalYear(*date.day) : date.decimal_year;
}

// The model of a year from a catalogue, classified (see SelectClassified).
const ModelCatalogue::Selection* SelectClassified(ModelCatalogue& catalogue, double decimalYear,
                                                  DatedFailure& failure) {
  // Four arguments pick another overload, so this does not call itself.
  return SelectClassified(
      catalogue.Choice(), decimalYear, failure,
      [&](double year, std::string& error) { return catalogue.Select(year, error); });
}

DatedFailure Cancelled() {
  return {ErrorKind::kCancelled, "the computation was cancelled"};
}

}  // namespace

std::string ModelDateText(const ModelDate& date) {
  return date.day ? text::IsoDate(*date.day)
                  : "decimal year " + text::ReadableNumber(date.decimal_year);
}

bool DateTrack(const CalendarDate& from, const CalendarDate& to, const DateStep& step,
               std::size_t limit, std::vector<ModelDate>& dates, std::string& error) {
  std::vector<CalendarDate> days;
  dates.clear();
  // dates was cleared first, so a refused range leaves it empty and not with the dates of an
  // earlier call.
  if (!DateRange(from, to, step, limit, days, error)) return false;
  dates.reserve(days.size());
  for (const CalendarDate& day : days) dates.push_back({day, DecimalYear(day)});
  return true;
}

const ModelCatalogue::Selection* FieldSessionDates::Select(double decimalYear,
                                                           DatedFailure& failure) {
  return SelectClassified(
      m_models.Choice(), decimalYear, failure,
      [&](double year, std::string& error) { return m_models.Select(year, error); });
}

// On failure or cancellation the rows and changes of the earlier dates stay in series; the date
// that failed leaves no row.
std::optional<DatedFailure> ComputeSeries(DatedModels& models, const PointInput& place,
                                          std::span<const ModelDate> dates,
                                          const StopRequested& stop, PointSeries& series) {
  series.rows.clear();
  series.changes.clear();
  series.rows.reserve(dates.size());
  for (const ModelDate& date : dates) {
    // Asked once per date, before its row is added, so a cancelled run holds only finished rows.
    // An empty stop means the run cannot be cancelled.
    if (stop && stop()) return Cancelled();
    DatedPoint& row = series.rows.emplace_back();
    row.date = date;
    row.input = place;
    // The year of place itself is overwritten in the copy; only its position and height settings
    // count.
    row.input.decimal_year = YearOf(date);
    DatedFailure failure;
    const ModelCatalogue::Selection* model = models.Select(row.input.decimal_year, failure);
    if (model != nullptr) {
      row.result = models.Compute(*model, row.input);
      // A selection that fails keeps the kind it was given; a point that is refused is reported as
      // out of range.
      if (!row.result.ok) failure = {ErrorKind::kOutOfRange, row.result.error};
    }
    if (model == nullptr || !row.result.ok) {
      // row refers to the element removed here and must not be used after this.
      series.rows.pop_back();
      failure.message += " (" + ModelDateText(date) + ")";
      return failure;
    }
    row.model = model->info;
    row.summary = Summarize(*model);
    row.outside_validity = !model->warning.empty();
    // Models named A, A, B give one change, with index 2, the year of the third row and the name
    // B. The first row has nothing before it and is not a change.
    const std::size_t index = series.rows.size() - 1;
    if (index > 0 && series.rows[index - 1].model.name != row.model.name)
      series.changes.push_back({index, row.input.decimal_year, row.model.name});
  }
  return std::nullopt;
}

std::optional<DatedFailure> PolesAlong(ModelCatalogue& catalogue, std::span<const ModelDate> dates,
                                       const StopRequested& stop, std::vector<PolesRow>& rows) {
  rows.clear();
  rows.reserve(dates.size());
  for (const ModelDate& date : dates) {
    if (stop && stop()) return Cancelled();
    PolesRow& row = rows.emplace_back();
    row.date = date;
    row.date.decimal_year = YearOf(date);
    DatedFailure failure;
    const ModelCatalogue::Selection* selection =
        SelectClassified(catalogue, row.date.decimal_year, failure);
    // The test below goes by the message alone, so success must leave it empty, and a failed
    // selection must have set one, or the null selection would be dereferenced.
    if (selection != nullptr && !FindPoles(*selection->evaluator, row.poles, failure.message))
      failure.kind = ErrorKind::kOutOfRange;
    else if (selection != nullptr)
      failure.message.clear();
    if (!failure.message.empty()) {
      rows.pop_back();
      // With a single date the caller already knows which one failed, so the message stays plain.
      if (dates.size() > 1) failure.message += " (" + ModelDateText(date) + ")";
      return failure;
    }
    row.model = selection->info;
    row.summary = Summarize(*selection);
    if (!selection->warning.empty()) row.warnings.push_back(selection->warning);
  }
  return std::nullopt;
}

namespace {

// The declination at the place on one date; its warnings, each after the date, added to
// warnings once.
std::optional<DatedFailure> DeclinationOn(DatedModels& models, const PointInput& place,
                                          const ModelDate& date, DatedDeclinationRow& d,
                                          std::vector<std::string>& warnings) {
  PointInput input = place;
  input.decimal_year = YearOf(date);
  DatedFailure failure;
  const ModelCatalogue::Selection* selection = models.Select(input.decimal_year, failure);
  if (selection == nullptr) return failure;
  const PointResult point = models.Compute(*selection, input);
  if (!point.ok) return DatedFailure{ErrorKind::kOutOfRange, point.error};
  d.date = date;
  d.date.decimal_year = input.decimal_year;
  d.model_key = selection->name;
  d.model = selection->info;
  d.summary = Summarize(*selection);
  d.degrees = point.elements.declination;
  d.horizontal_intensity = point.elements.horizontal_intensity;
  // The caller's row may hold a value from an earlier call, and the assignment below is
  // conditional.
  d.uncertainty.reset();
  // None outside the model's validity, none in the blackout zone (see ComputePoint).
  if (point.uncertainty && std::isfinite(point.uncertainty->declination))
    d.uncertainty = point.uncertainty->declination;
  d.coded_warnings = CodedWarnings(point, !selection->warning.empty());
  for (const std::string& warning : point.warnings) {
    // The date is part of the text compared, so the same warning on two dates is kept twice; it is
    // dropped as a repeat when both dates read the same.
    std::string dated = ModelDateText(date) + ": " + warning;
    if (std::find(warnings.begin(), warnings.end(), dated) == warnings.end())
      warnings.push_back(std::move(dated));
  }
  return std::nullopt;
}

}  // namespace

// The earlier bearing's date goes first, so its warnings lead the list, and if it fails the second
// date is not computed.
std::optional<DatedFailure> CarryBearingBetween(DatedModels& models, const PointInput& place,
                                                double magneticThenDeg, const ModelDate& then,
                                                const ModelDate& now, CarriedAtPlace& carry) {
  // Cleared here because DeclinationOn only appends, and both calls share the list.
  carry.warnings.clear();
  if (auto failure = DeclinationOn(models, place, then, carry.then, carry.warnings)) return failure;
  if (auto failure = DeclinationOn(models, place, now, carry.now, carry.warnings)) return failure;
  try {
    carry.carried = CarryBearing(magneticThenDeg,
                                 {carry.then.date.decimal_year, carry.then.degrees,
                                  carry.then.uncertainty, carry.then.model_key},
                                 {carry.now.date.decimal_year, carry.now.degrees,
                                  carry.now.uncertainty, carry.now.model_key},
                                 kModelValidityYears);
  } catch (const Error& e) {
    // An Error thrown by CarryBearing becomes a returned failure like the others; both declination
    // rows are already filled by then, but carried is not assigned.
    return DatedFailure{e.kind(), e.what()};
  }
  return std::nullopt;
}

}  // namespace kelvor::geomag
