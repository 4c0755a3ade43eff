// Computations over dates on the library's own types: the field at one place on every date of a
// series, the poles on every date of a track, and a bearing carried between two dates. The
// public forms (kelvor/series.h, PolesAlong in kelvor/geodesy.h, CarryBearingAt in
// kelvor/bearing.h) and kelvor-cli's series, poles and bearing commands are all built on these,
// so that each rule (the model of each date, where it changes, the warnings of each date, the
// message naming the date that failed) is written once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geomag/field_session.h"
#include "geomag/model_catalogue.h"
#include "geomag/point.h"
#include "geomag/poles.h"
#include "kelvor/bearing.h"
#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"

namespace kelvor::geomag {

// A date of a computation over time (a calendar day, or a decimal year alone).
using ModelDate = DateOrYear;

// "2026-01-15", or "decimal year 2026.5".
std::string ModelDateText(const ModelDate& date);

// The days from `from` to `to` by `step` (see DateRange), at most `limit`, with their decimal
// years; false with the reason otherwise.
bool DateTrack(const CalendarDate& from, const CalendarDate& to, const DateStep& step,
               std::size_t limit, std::vector<ModelDate>& dates, std::string& error);

// Why a computation over dates stopped: what went wrong and one line that says so.
struct DatedFailure {
  ErrorKind kind = ErrorKind::kInvalidArgument;
  std::string message;
};

// The model of a year through select (a catalogue's Select or a FieldSession's) with its refusal
// classified: a date no model of choice covers is the caller's (kOutOfRange), a model that cannot
// be read or is refused the data's (kDataFile).
template <typename Select>
const ModelCatalogue::Selection* SelectClassified(const CatalogueChoice& choice, double decimalYear,
                                                  DatedFailure& failure, Select&& select) {
  const ShippedModel* pick = nullptr;
  if (!PickModel(choice, decimalYear, pick, failure.message)) {
    failure.kind = ErrorKind::kOutOfRange;
    return nullptr;
  }
  const ModelCatalogue::Selection* selection = select(decimalYear, failure.message);
  if (selection == nullptr) failure.kind = ErrorKind::kDataFile;
  return selection;
}

// Asked before each date; true stops the computation there with kCancelled.
using StopRequested = std::function<bool()>;

// What computes the field on one date: the model the choice takes on a decimal year, and a point
// with it. One thread's: not safe to share.
class DatedModels {
 public:
  virtual ~DatedModels() = default;
  // The model of the year with its evaluator on that date (valid until the next Select), or
  // nullptr with the failure: kOutOfRange for a date no model covers, kDataFile for a model that
  // cannot be read or is refused.
  virtual const ModelCatalogue::Selection* Select(double decimalYear, DatedFailure& failure) = 0;
  virtual PointResult Compute(const ModelCatalogue::Selection& model, const PointInput& input) = 0;
};

// A command's FieldSession (opened) as DatedModels.
class FieldSessionDates final : public DatedModels {
 public:
  explicit FieldSessionDates(FieldSession& models) : m_models(models) {}
  const ModelCatalogue::Selection* Select(double decimalYear, DatedFailure& failure) override;
  PointResult Compute(const ModelCatalogue::Selection& model, const PointInput& input) override {
    return m_models.Compute(model, input);
  }

 private:
  FieldSession& m_models;
};

// ---- The field over dates ----

struct DatedPoint {
  ModelDate date;
  PointInput input;  // the place, with the date's decimal year
  PointResult result;
  ModelInfo model;
  ModelSummary summary;           // the same model as the public API names it
  bool outside_validity = false;  // the result's first warning is the model's validity's
};

// The row from which a model computes the series, after another computed the rows before it.
struct SeriesModelChange {
  std::size_t row = 0;
  double decimal_year = 0;  // that row's
  std::string model;        // its model's name
};

struct PointSeries {
  std::vector<DatedPoint> rows;
  std::vector<SeriesModelChange> changes;  // in order of the rows
};

// The field at place (its decimal year is each date's) on every date, in order. A date no model
// covers or a model that is refused stops the series, its message followed by the date ("...
// (1899-01-01)"); so does a point that cannot be computed (kOutOfRange). nullopt when every date
// was computed.
std::optional<DatedFailure> ComputeSeries(DatedModels& models, const PointInput& place,
                                          std::span<const ModelDate> dates,
                                          const StopRequested& stop, PointSeries& series);

// ---- The poles over dates ----

struct PolesRow {
  ModelDate date;
  ModelInfo model;
  ModelSummary summary;
  Poles poles;
  std::vector<std::string> warnings;  // the date outside the model's validity
};

// The poles of the model of each date, in order. A date no model covers, a refused model or a
// dip pole not found (kOutOfRange) stops the track; the message names the date when there is
// more than one.
std::optional<DatedFailure> PolesAlong(ModelCatalogue& catalogue, std::span<const ModelDate> dates,
                                       const StopRequested& stop, std::vector<PolesRow>& rows);

// ---- A bearing carried between two dates ----

// The declination at the place on one date, and what it came from.
struct DatedDeclinationRow {
  ModelDate date;
  std::string model_key;  // as a choice names it (the path of a user's file)
  ModelInfo model;
  ModelSummary summary;
  double degrees = 0;
  double horizontal_intensity = 0;      // nT
  std::optional<double> uncertainty;    // degrees, one sigma; none where none is claimed
  std::vector<Warning> coded_warnings;  // the date's own, undated
};

struct CarriedAtPlace {
  DatedDeclinationRow then, now;
  CarriedBearing carried;
  // The warnings of both dates, each after its date ("1925-05-01: ..."), each once.
  std::vector<std::string> warnings;
};

// The declination at place (computed as a point of the series is: the same height and height
// reference give the same numbers) on `then` and on `now`, and the bearing magneticThenDeg taken
// on `then` carried to `now` (see CarryBearing; a model's span is kModelValidityYears). A failure
// names no date.
std::optional<DatedFailure> CarryBearingBetween(DatedModels& models, const PointInput& place,
                                                double magneticThenDeg, const ModelDate& then,
                                                const ModelDate& now, CarriedAtPlace& carry);

}  // namespace kelvor::geomag
