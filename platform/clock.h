// The local calendar clock, read through a seam so that tests can set the year and month.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvor::platform {

struct LocalYearMonth {
  std::int32_t year = 0;   // calendar year, e.g. 2026; 0 when the local time cannot be had
  std::int32_t month = 0;  // 1..12; 0 when the local time cannot be had
};

// Reads the calendar time once and breaks that one value down into local time twice: first for
// the month, then for the year. A breakdown that fails gives 0 for its own value.
LocalYearMonth CurrentLocalYearMonth();

// While an object lives, CurrentLocalYearMonth() returns the given value instead of the clock's.
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(LocalYearMonth fixed);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  std::optional<LocalYearMonth> m_previous;
};

}  // namespace kelvor::platform
