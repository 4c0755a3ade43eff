// The field at one place over a range of dates: one result per date, each computed with the
// model the choice takes on that date, and the dates where the model changes.
//
//   using namespace kelvor::geomag;
//   const auto dates = DatesFrom({2005, 1, 1}, {2015, 1, 1}, {DateStep::Unit::kYear, 1});
//   const FieldSeries s = SeriesAt(catalogue, ModelChoice::Automatic(), {40, -105, 1600}, dates);
//   // s.rows.size() == 11; s.changes[0]: row 5 (2010-01-01), IGRF14 to WMM2010
//
// Every row equals Calculator::Compute at its place and decimal year, bit for bit.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/export.h"
#include "kelvor/field.h"

namespace kelvor::geomag {

// The most dates a series or a track of poles takes unless its caller allows more.
inline constexpr std::size_t kDefaultDateLimit = 100000;

// The days from `from` to `to` by `step` (see DateRange: both included, `to` only when a step
// lands on it), each with its decimal year. Throws as DateRange: kInvalidArgument for a date that
// does not exist, a step below 1 or `to` before `from`; kOutOfRange for more than `limit` dates.
KELVOR_API std::vector<DateOrYear> DatesFrom(const CalendarDate& from, const CalendarDate& to,
                                             const DateStep& step,
                                             std::size_t limit = kDefaultDateLimit);

struct SeriesRow {
  DateOrYear date;
  FieldResult field;  // field.decimal_year is date's; field.model the model of that date
};

// Where the model changes: rows[row] is the first computed with `to`, rows[row - 1] the last
// with `from`.
struct ModelChange {
  std::size_t row = 0;
  double decimal_year = 0;  // rows[row]'s
  ModelSummary from, to;
};

struct FieldSeries {
  std::vector<SeriesRow> rows;
  std::vector<ModelChange> changes;  // in order of the rows; empty when one model computed all
};

struct SeriesOptions {
  // The most dates the call takes: more are refused (kOutOfRange) before any is computed.
  std::size_t limit = kDefaultDateLimit;
  // Optional: set by another thread to stop between two dates; the call then throws kCancelled.
  const std::atomic<bool>* cancel = nullptr;
};

// The field at place on every date, in order. Throws Error: kOutOfRange for more dates than
// options.limit; as Calculator::Compute for the first date that cannot be computed (a date no
// model covers, a place out of range, a refused model), its message followed by the date
// ("... (1899-06-01)"); kCancelled when options.cancel is set. A date outside a named model's
// validity is computed with its warning, as by Calculator::Compute.
KELVOR_API FieldSeries SeriesAt(const std::shared_ptr<const Catalogue>& catalogue,
                                const ModelChoice& choice, const Place& place,
                                std::span<const DateOrYear> dates,
                                const SeriesOptions& options = {});

}  // namespace kelvor::geomag
