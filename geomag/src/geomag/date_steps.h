// Dates for a computation over time as the command line gives them: a step ("30d", "6m", "10y")
// read from text, and the library's calendar (decimal years, steps, ranges) with its refusals as
// messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor/calendar.h"

namespace kelvor::geomag {

// The decimal year of a valid calendar day (see geomag::DecimalYearOf).
inline double DecimalYear(const CalendarDate& day) {
  return DecimalYearOf(day);
}

// "30d", "6m", "10y" (a count from 1 to 100000 and its unit, either case; white space around
// them is ignored); false with the reason otherwise.
bool ParseDateStep(std::string_view text, DateStep& step, std::string& error);

// The days from `from` to `to`, both included (to only when a step lands on it), at most limit of
// them; false with the library's reason when to is before from or there would be more than limit.
bool DateRange(const CalendarDate& from, const CalendarDate& to, const DateStep& step,
               std::size_t limit, std::vector<CalendarDate>& days, std::string& error);

}  // namespace kelvor::geomag
