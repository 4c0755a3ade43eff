// Calendar dates in the proleptic Gregorian calendar, years 1 to 9999, and the decimal years the
// field models are evaluated at.
//
// The decimal year of a day is its year plus the days before it in that year over the days of
// the year: 2024-07-01 is 2024 + 182/366 = 2024.4973. This is the conversion of the published
// models' own software, and the one every front end of Kelvor uses, so that a date gives the same
// field in each of them.
//
//   using namespace kelvor::geomag;
//   const double year = DecimalYearOf({2024, 7, 1});                   // 2024.4972677595629
//   const auto days = DateRange({2024, 1, 31}, {2024, 6, 30}, {DateStep::Unit::kMonth, 1}, 100);
//   // 2024-01-31, 2024-02-29, 2024-03-31, 2024-04-30, 2024-05-31, 2024-06-30
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "kelvor/export.h"

namespace kelvor::geomag {

struct CalendarDate {
  int year = 0;   // 1..9999
  int month = 0;  // 1..12
  int day = 0;    // 1..31

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

KELVOR_API bool IsLeapYear(int year);

// Days of a month, 28 to 31; month 1..12.
KELVOR_API int DaysInMonth(int year, int month);

// Whether the date exists: a year from 1 to 9999, a month from 1 to 12, a day the month has.
KELVOR_API bool IsValidDate(const CalendarDate& date);

// The day's decimal year (see above). Throws Error(kInvalidArgument) for a date that does not
// exist ("date 2025-02-29 does not exist: that month has 28 days").
KELVOR_API double DecimalYearOf(const CalendarDate& date);

// A date as a computation over time takes it: a calendar day with its decimal year, or a decimal
// year alone (a date between two days, or before year 1's calendar is of use).
struct DateOrYear {
  std::optional<CalendarDate> day;  // none for a decimal year alone
  double decimal_year = 0;

  // The day with its decimal year; throws as DecimalYearOf.
  KELVOR_API static DateOrYear Day(const CalendarDate& day);
  static DateOrYear Year(double decimal_year) { return {std::nullopt, decimal_year}; }
};

// A step between dates: a whole number of days, months or years (count >= 1).
struct DateStep {
  enum class Unit { kDay, kMonth, kYear } unit = Unit::kDay;
  int count = 1;
};

// The date `times` steps after `from` (before it for a negative `times`). A day the month lacks
// becomes its last day (2024-01-31 plus one month is 2024-02-29); every step is counted from
// `from`, so that the 31st of later months is the 31st again. The result may lie outside years
// 1..9999 (check it with IsValidDate); `from` must be a valid date.
KELVOR_API CalendarDate AddSteps(const CalendarDate& from, const DateStep& step, long times);

// The dates from `from` to `to`, both included (`to` only when a step lands on it), at most
// `limit` of them, ending before year 10000. Throws Error(kInvalidArgument) when a date does not
// exist, the step's count is below 1 or `to` is before `from` ("the end date 2020-01-01 is before
// the start date 2021-01-01"), and Error(kOutOfRange) when there would be more than `limit` dates
// ("the dates from 1900-01-01 to 2030-01-01 are more than 1000 steps; choose a longer step").
KELVOR_API std::vector<CalendarDate> DateRange(const CalendarDate& from, const CalendarDate& to,
                                               const DateStep& step, std::size_t limit);

}  // namespace kelvor::geomag
