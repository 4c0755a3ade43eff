// The calendar day "today", behind a seam so that tests can fix it.
#pragma once

#include "kelvor/calendar.h"

namespace kelvor::cli {

// A calendar day: the library's date (year, month 1..12, day 1..31).
using Day = geomag::CalendarDate;

// A function that returns today's local date.
using ClockFunction = Day (*)();

// Today's local date from the system clock.
Day SystemToday();

// Today as the commands see it: SystemToday unless a test has set another clock.
Day Today();

// Replaces the clock; nullptr restores the system clock. For tests.
void SetClock(ClockFunction clock);

}  // namespace kelvor::cli
