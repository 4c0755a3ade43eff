// Steps between dates and the dates of a range: the step's forms, month ends, the end date
// included, and the limits.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/library.h"
#include "geomag/date_steps.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

TEST(DateStepsTest, reads_steps_and_refuses_other_text) {
  struct Good {
    std::string text;
    DateStep::Unit unit;
    int count;
  };
  // The unit letter is read in either case, and white space around the whole step is dropped.
  const Good good[] = {{"30d", DateStep::Unit::kDay, 30},
                       {"6m", DateStep::Unit::kMonth, 6},
                       {" 10Y ", DateStep::Unit::kYear, 10},
                       {"1d", DateStep::Unit::kDay, 1}};
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    DateStep step;
    std::string error;
    ASSERT_TRUE(ParseDateStep(g.text, step, error)) << error;
    EXPECT_EQ(step.unit, g.unit);
    EXPECT_EQ(step.count, g.count);
  }
  // A count of 0 would never move a range forward, and 100001 is over the limit. White space
  // inside the number is refused, though it is accepted around the step.
  for (const std::string bad : {"", "d", "30", "30w", "-5d", "1.5y", "0d", "100001d", "3 0d"}) {
    SCOPED_TRACE(bad);
    DateStep step;
    std::string error;
    EXPECT_FALSE(ParseDateStep(bad, step, error));
    EXPECT_NE(error.find("step"), std::string::npos);
  }
}

TEST(DateStepsTest, counts_every_step_from_the_start_and_keeps_month_ends) {
  // The day 31 is cut to the last day of a shorter month, but each result is worked out from the
  // start. Stepping on from 2024-02-29 would give 03-29 for the second step, not 03-31.
  const Day start{2024, 1, 31};
  EXPECT_EQ(IsoDate(AddSteps(start, {DateStep::Unit::kMonth, 1}, 1)), "2024-02-29");
  EXPECT_EQ(IsoDate(AddSteps(start, {DateStep::Unit::kMonth, 1}, 2)), "2024-03-31");
  EXPECT_EQ(IsoDate(AddSteps({2024, 2, 29}, {DateStep::Unit::kYear, 1}, 1)), "2025-02-28");
  EXPECT_EQ(IsoDate(AddSteps({2023, 12, 20}, {DateStep::Unit::kDay, 30}, 1)), "2024-01-19");
  // 100 years of 365 days plus the 24 leap days of 1904 to 1996; 1900 is not a leap year.
  EXPECT_EQ(IsoDate(AddSteps({1900, 1, 1}, {DateStep::Unit::kDay, 1}, 365 * 100 + 24)),
            "2000-01-01");
}

TEST(DateStepsTest, ranges_include_the_end_and_stop_at_the_limit) {
  std::vector<Day> days;
  std::string error;
  ASSERT_TRUE(DateRange({1950, 1, 1}, {2000, 1, 1}, {DateStep::Unit::kYear, 10}, 100, days, error));
  ASSERT_EQ(days.size(), 6u);
  EXPECT_EQ(IsoDate(days.back()), "2000-01-01");
  ASSERT_TRUE(DateRange({2020, 1, 1}, {2020, 1, 1}, {DateStep::Unit::kDay, 30}, 100, days, error));
  EXPECT_EQ(days.size(), 1u);
  ASSERT_TRUE(
      DateRange({2020, 1, 1}, {2020, 7, 31}, {DateStep::Unit::kMonth, 6}, 100, days, error));
  // 1 January and 1 July; the next step, 2021-01-01, is past the end, and the end date itself is
  // not added when no step lands on it.
  EXPECT_EQ(days.size(), 2u);
  EXPECT_FALSE(DateRange({2020, 1, 2}, {2020, 1, 1}, {DateStep::Unit::kDay, 1}, 100, days, error));
  EXPECT_EQ(error, "the end date 2020-01-01 is before the start date 2020-01-02");
  EXPECT_FALSE(
      DateRange({2020, 1, 1}, {2020, 12, 31}, {DateStep::Unit::kDay, 1}, 365, days, error));
  // 2020 has 366 days, one more than the limit. The list comes back empty, not cut to its first
  // 365 dates.
  EXPECT_TRUE(days.empty());
  ASSERT_TRUE(
      DateRange({9990, 1, 1}, {9999, 12, 31}, {DateStep::Unit::kYear, 5}, 100, days, error));
  // 9990 and 9995; the step after them would be the year 10000.
  EXPECT_EQ(days.size(), 2u);
}

TEST(DateStepsTest, decimal_year_counts_the_days_before) {
  EXPECT_EQ(DecimalYear({2024, 1, 1}), 2024.0);
  // 182 days come before 1 July in a leap year (31 + 29 + 31 + 30 + 31 + 30), out of 366.
  EXPECT_EQ(DecimalYear({2024, 7, 1}), 2024 + 182 / 366.0);
  EXPECT_EQ(DecimalYear({2023, 12, 31}), 2023 + 364 / 365.0);
}

}  // namespace
}  // namespace kelvor::cli
