/*
 * Gregorian calendar arithmetic for years 1 to 9999: checking dates, turning them into decimal
 * years, and stepping through a range. Day steps go through a count of days since 0001-01-01 and
 * back, while month and year steps work on a month index and shorten the day where the month is
 * too short. DateRange validates its input first, because the stepping code relies on a valid
 * start.
 */
#include "kelvor/calendar.h"

#include <string>
#include <tuple>

#include "kelvor/error.h"

namespace kelvor::geomag {
namespace {

// Days since 0001-01-01 of a valid date, and back.
long DayNumber(const CalendarDate& date) {
  // The complete years before this one, so that only their leap days are counted here; the loop
  // below adds this year's own 29 February.
  const long y = date.year - 1;
  long days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < date.month; ++m) days += DaysInMonth(date.year, m);
  return days + date.day - 1;
}

// Needs a number of at least 0: for a negative one neither loop runs and the day comes out below
// 1.
CalendarDate FromDayNumber(long number) {
  CalendarDate date{1, 1, 1};
  // 146097 days in 400 years; then year by year.
  date.year += static_cast<int>(number / 146097 * 400);
  number %= 146097;
  // The condition stores the current year's length before the year advances, so the length
  // subtracted is that of the year just passed. What remains is less than a year, which ends the
  // month loop by December.
  for (int length; number >= (length = IsLeapYear(date.year) ? 366 : 365); number -= length)
    ++date.year;
  for (int length; number >= (length = DaysInMonth(date.year, date.month)); number -= length)
    ++date.month;
  date.day = static_cast<int>(number) + 1;
  return date;
}

bool Before(const CalendarDate& a, const CalendarDate& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

std::string TwoDigits(int value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// 2024-07-01 (the year as it is, without leading zeros).
std::string DateText(const CalendarDate& date) {
  return std::to_string(date.year) + "-" + TwoDigits(date.month) + "-" + TwoDigits(date.day);
}

// Year and month are ruled out first, so the last message can ask DaysInMonth for a real month.
void RequireValid(const CalendarDate& date) {
  if (IsValidDate(date)) return;
  if (date.year < 1 || date.year > 9999)
    throw Error(ErrorKind::kInvalidArgument,
                "year " + std::to_string(date.year) + " is outside 1 to 9999");
  if (date.month < 1 || date.month > 12)
    throw Error(ErrorKind::kInvalidArgument,
                "month " + std::to_string(date.month) + " is outside 1 to 12");
  throw Error(ErrorKind::kInvalidArgument,
              "date " + DateText(date) + " does not exist: that month has " +
                  std::to_string(DaysInMonth(date.year, date.month)) + " days");
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(const CalendarDate& date) {
  return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

double DecimalYearOf(const CalendarDate& date) {
  RequireValid(date);
  int dayOfYear = date.day;
  for (int m = 1; m < date.month; ++m) dayOfYear += DaysInMonth(date.year, m);
  // The day counts from 0, so 1 January is the whole year: 2024-07-01 is day 183, giving 2024 +
  // 182 / 366, about 2024.497.
  return date.year + (dayOfYear - 1) / (IsLeapYear(date.year) ? 366.0 : 365.0);
}

CalendarDate AddSteps(const CalendarDate& from, const DateStep& step, long times) {
  const long amount = times * step.count;
  if (step.unit == DateStep::Unit::kDay) return FromDayNumber(DayNumber(from) + amount);
  const long months = step.unit == DateStep::Unit::kMonth ? amount : amount * 12;
  // Months counted from 0, so division and remainder carry the year: 2024-11 plus 3 months is
  // 24301, which is 2025 remainder 1, or 2025-02.
  const long index = from.year * 12L + (from.month - 1) + months;
  CalendarDate date{static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, from.day};
  // 31 January plus one month becomes 28 or 29 February. A year past 9999 is left as it is for
  // DateRange to stop at.
  if (date.year >= 1 && date.year <= 9999 && date.day > DaysInMonth(date.year, date.month))
    date.day = DaysInMonth(date.year, date.month);
  return date;
}

std::vector<CalendarDate> DateRange(const CalendarDate& from, const CalendarDate& to,
                                    const DateStep& step, std::size_t limit) {
  RequireValid(from);
  RequireValid(to);
  if (step.count < 1)
    throw Error(ErrorKind::kInvalidArgument,
                "a date step of " + std::to_string(step.count) + " is not a step forward");
  if (Before(to, from))
    throw Error(ErrorKind::kInvalidArgument,
                "the end date " + DateText(to) + " is before the start date " + DateText(from));
  std::vector<CalendarDate> dates;
  // Each date is stepped from the start, not from the date before, so a shortened day does not
  // stick: 31 January, 29 February, 31 March.
  for (long k = 0;; ++k) {
    const CalendarDate date = AddSteps(from, step, k);
    if (date.year > 9999 || Before(to, date)) return dates;
    // Tested only once a further date is known to fit, so a range of exactly limit dates is
    // accepted.
    if (dates.size() == limit)
      throw Error(ErrorKind::kOutOfRange,
                  "the dates from " + DateText(from) + " to " + DateText(to) + " are more than " +
                      std::to_string(limit) + " steps; choose a longer step");
    dates.push_back(date);
  }
}

DateOrYear DateOrYear::Day(const CalendarDate& day) {
  return {day, DecimalYearOf(day)};
}

}  // namespace kelvor::geomag
