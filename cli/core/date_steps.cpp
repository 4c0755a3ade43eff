/*
 * Does calendar arithmetic by the Gregorian leap rule, applied to years of any date, for
 * computations over time. DateRange asks AddSteps for the start plus 0, 1, 2 steps and so on, and
 * stops once a result passes the end. A step in days goes through a day number and back, while
 * months and years work on a count of months. The days passed in must be valid, since the helpers
 * index tables by month without checking.
 */
#include "core/date_steps.h"

#include <cctype>
#include <charconv>
#include <tuple>

#include "core/parse.h"
#include "core/text.h"

namespace kelvor::cli {
namespace {

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 0001-01-01 of a valid day, and back.
long DayNumber(const Day& day) {
  const long y = day.year - 1;
  // Counts the leap days of the finished years only; the current year's comes in through
  // February's length. 2024-03-01: 2023 * 365 + 505 - 20 + 5 = 738885, plus 31 + 29 days, gives
  // 738945.
  long days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < day.month; ++m) days += DaysInMonth(day.year, m);
  return days + day.day - 1;
}

// number must not be negative: the loops below only move forward from 0001-01-01.
Day FromDayNumber(long number) {
  Day day{1, 1, 1};
  // 146097 days in 400 years; then year by year.
  day.year += static_cast<int>(number / 146097 * 400);
  number %= 146097;
  // The condition stores the length of the current year, so the step subtracts that length and not
  // the next year's, although day.year has moved on by then. The month loop works the same way.
  for (int length; number >= (length = IsLeap(day.year) ? 366 : 365); number -= length) ++day.year;
  for (int length; number >= (length = DaysInMonth(day.year, day.month)); number -= length)
    ++day.month;
  day.day = static_cast<int>(number) + 1;
  return day;
}

bool Before(const Day& a, const Day& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

}  // namespace

double DecimalYear(const Day& day) {
  // Counts from 1, so one is taken off below: 1 January gives the whole year, and 2025-12-31 gives
  // 2025 + 364/365, still below 2026.
  int dayOfYear = day.day;
  for (int m = 1; m < day.month; ++m) dayOfYear += DaysInMonth(day.year, m);
  return day.year + (dayOfYear - 1) / (IsLeap(day.year) ? 366.0 : 365.0);
}

bool ParseDateStep(std::string_view text, DateStep& step, std::string& error) {
  const std::string_view trimmed = Trim(text);
  const std::string problem = "step \"" + Echo(trimmed) +
                              "\" is not a count and a unit: 30d (days), 6m (months), 10y (years)";
  if (trimmed.size() < 2) {
    error = problem;
    return false;
  }
  const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(trimmed.back())));
  const std::string_view digits = trimmed.substr(0, trimmed.size() - 1);
  int count = 0;
  // from_chars must use up the digits: "1.5d" and "30 d" stop early and fail here, as does a count
  // too large for int. "-5d" parses and is refused by the range check below.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (ec != std::errc() || end != digits.data() + digits.size() ||
      (unit != 'd' && unit != 'm' && unit != 'y')) {
    error = problem;
    return false;
  }
  if (count < 1 || count > 100000) {
    error = "step \"" + Echo(trimmed) + "\": the count must be 1 to 100000";
    return false;
  }
  step.count = count;
  step.unit = unit == 'd'   ? DateStep::Unit::kDay
              : unit == 'm' ? DateStep::Unit::kMonth
                            : DateStep::Unit::kYear;
  return true;
}

Day AddSteps(const Day& from, const DateStep& step, long times) {
  const long amount = times * step.count;
  if (step.unit == DateStep::Unit::kDay) return FromDayNumber(DayNumber(from) + amount);
  const long months = step.unit == DateStep::Unit::kMonth ? amount : amount * 12;
  // Months counted from year 0, so that a carry into the year falls out of the division:
  // 2024-01-31 plus one month is 24288 + 0 + 1 = 24289, which gives year 2024, remainder 1,
  // February.
  const long index = from.year * 12L + (from.month - 1) + months;
  Day day{static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, from.day};
  if (day.year >= 1 && day.year <= 9999 && day.day > DaysInMonth(day.year, day.month))
    day.day = DaysInMonth(day.year, day.month);
  return day;
}

bool DateRange(const Day& from, const Day& to, const DateStep& step, std::size_t limit,
               std::vector<Day>& days, std::string& error) {
  days.clear();
  if (Before(to, from)) {
    error = "the end date " + IsoDate(to) + " is before the start date " + IsoDate(from);
    return false;
  }
  for (long k = 0;; ++k) {
    const Day day = AddSteps(from, step, k);
    if (day.year > 9999 || Before(to, day)) return true;
    // Tested after the end of the range, so exactly limit days succeed and only one more fails.
    if (days.size() == limit) {
      error = "the dates from " + IsoDate(from) + " to " + IsoDate(to) + " are more than " +
              std::to_string(limit) + " steps; choose a longer step";
      days.clear();
      return false;
    }
    days.push_back(day);
  }
}

}  // namespace kelvor::cli
