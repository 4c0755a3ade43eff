// The library's calendar: decimal years equal the engine's conversion on every day, steps keep
// the day of the month, ranges and bad dates are refused with their kind and message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvor/calendar.h"
#include "kelvor/error.h"
#include "wmm_calculator.h"

namespace {

using kelvor::geomag::AddSteps;
using kelvor::geomag::CalendarDate;
using kelvor::geomag::DateRange;
using kelvor::geomag::DateStep;
using kelvor::geomag::DaysInMonth;
using kelvor::geomag::DecimalYearOf;
using kelvor::geomag::Error;
using kelvor::geomag::ErrorKind;

// Every day of common, leap and century years (1900 is not a leap year, 2000 is), to the bit.
TEST(Calendar, decimal_years_equal_the_engine_conversion_on_every_day) {
  // Only the date conversion is compared, so the engine is built with the tag for running without
  // data files.
  CWMMCalculator engine("", CWMMCalculator::WithoutDataFiles{});
  for (const int year : {1900, 1999, 2000, 2023, 2024, 2100, 9999}) {
    int days = 0;
    // `days` runs on across the months. As DaysInMonth also bounds the inner loop, the total
    // checked below tests the month lengths themselves: 365 for 1900 and 2100, 366 for 2000.
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= DaysInMonth(year, month); ++day, ++days) {
        ::CalendarDate date{};
        date.year = year;
        date.month = month;
        date.day = day;
        // The engine writes its result into date.decimal_year, so this call has to come before the
        // comparison.
        ASSERT_TRUE(engine.WMM_DateToDecimalYear(date));
        ASSERT_EQ(DecimalYearOf({year, month, day}), date.decimal_year)
            << year << "-" << month << "-" << day;
      }
    EXPECT_EQ(days, kelvor::geomag::IsLeapYear(year) ? 366 : 365) << year;
  }
}

TEST(Calendar, month_steps_keep_the_day_where_the_month_has_it) {
  const DateStep month{DateStep::Unit::kMonth, 1};
  // Each date is counted from the start, not from the one before it: stepping on from 29 February
  // would give 29 March, and the 31st would be lost for good.
  const std::vector<CalendarDate> expected = {
      {2024, 1, 31}, {2024, 2, 29}, {2024, 3, 31}, {2024, 4, 30}, {2024, 5, 31}};
  EXPECT_EQ(DateRange({2024, 1, 31}, {2024, 5, 31}, month, 10), expected);
  EXPECT_EQ(AddSteps({2024, 2, 29}, {DateStep::Unit::kYear, 1}, 1), (CalendarDate{2025, 2, 28}));
  EXPECT_EQ(AddSteps({2024, 2, 29}, {DateStep::Unit::kYear, 4}, 1), (CalendarDate{2028, 2, 29}));
  EXPECT_EQ(AddSteps({2000, 3, 1}, {DateStep::Unit::kDay, 1}, -1), (CalendarDate{2000, 2, 29}));
  EXPECT_EQ(AddSteps({1999, 12, 31}, {DateStep::Unit::kDay, 1}, 1), (CalendarDate{2000, 1, 1}));
  // The last date is the end's only when a step lands on it; a range ends before year 10000.
  EXPECT_EQ(DateRange({2020, 1, 1}, {2020, 1, 20}, {DateStep::Unit::kDay, 7}, 10).back(),
            (CalendarDate{2020, 1, 15}));
  // The dates are 9990, 9994 and 9998; the next step would land in 10002.
  EXPECT_EQ(DateRange({9990, 1, 1}, {9999, 12, 31}, {DateStep::Unit::kYear, 4}, 10).size(), 3u);
}

TEST(Calendar, refuses_what_it_cannot_answer_with_a_kind_and_a_message) {
  struct Case {
    const char* what;
    // A plain function pointer, which a lambda converts to only when it captures nothing.
    void (*call)();
    ErrorKind kind;
    std::string message;
  };
  const DateStep day{DateStep::Unit::kDay, 1};
  // Static, so that the lambdas below can use it without a capture.
  static const DateStep kDay = day;
  const Case cases[] = {
      {"a day the month lacks",
       [] {
         DecimalYearOf({2025, 2, 29});
       },
       ErrorKind::kInvalidArgument, "date 2025-02-29 does not exist: that month has 28 days"},
      {"month 13",
       [] {
         DecimalYearOf({2025, 13, 1});
       },
       ErrorKind::kInvalidArgument, "month 13 is outside 1 to 12"},
      {"year 0",
       [] {
         DecimalYearOf({0, 1, 1});
       },
       ErrorKind::kInvalidArgument, "year 0 is outside 1 to 9999"},
      {"an end before the start",
       [] {
         DateRange({2021, 1, 1}, {2020, 1, 1}, kDay, 10);
       },
       ErrorKind::kInvalidArgument, "the end date 2020-01-01 is before the start date 2021-01-01"},
      {"a step of 0",
       [] {
         DateRange({2021, 1, 1}, {2022, 1, 1}, {DateStep::Unit::kDay, 0}, 10);
       },
       ErrorKind::kInvalidArgument, "a date step of 0 is not a step forward"},
      {"more dates than allowed",
       [] {
         // 1 to 11 January are eleven dates, one more than the ten allowed.
         DateRange({2020, 1, 1}, {2020, 1, 11}, kDay, 10);
       },
       ErrorKind::kOutOfRange,
       "the dates from 2020-01-01 to 2020-01-11 are more than 10 steps; choose a longer step"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached only when the call did not throw. It records the failure and lets the loop go on
      // to the next case.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.what;
      // c.message is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
  EXPECT_EQ(Error(ErrorKind::kOutOfRange, "x").code(), "out_of_range");
  EXPECT_EQ(Error(ErrorKind::kDataFile, "x").code(), "data_file");
}

}  // namespace
