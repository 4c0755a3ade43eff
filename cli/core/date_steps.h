// Dates for a computation over time: the decimal year of a calendar day, a step ("30d", "6m",
// "10y") and the days from one date to another by that step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace kelvor::cli {

// The decimal year of a valid calendar day: the year plus the days before it over the days of the
// year (2024-07-01 is 2024 + 182/366), the same conversion as the engine's.
double DecimalYear(const Day& day);

// A step between dates: a whole number of days, months or years.
struct DateStep {
  enum class Unit { kDay, kMonth, kYear } unit = Unit::kDay;
  int count = 1;
};

// "30d", "6m", "10y" (a count from 1 to 100000 and its unit, either case; white space around
// them is ignored); false with the reason otherwise.
bool ParseDateStep(std::string_view text, DateStep& step, std::string& error);

// The date `times` steps after from; a day that the month lacks is its last (2024-01-31 plus one
// month is 2024-02-29). Counting every step from `from` keeps 31 from shrinking to 28 for good.
Day AddSteps(const Day& from, const DateStep& step, long times);

// The days from `from` to `to`, both included (to only when a step lands on it), at most limit of
// them; false with the reason when to is before from or there would be more than limit.
bool DateRange(const Day& from, const Day& to, const DateStep& step, std::size_t limit,
               std::vector<Day>& days, std::string& error);

}  // namespace kelvor::cli
