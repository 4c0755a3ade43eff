// dates FROM TO STEP: the dates from FROM to TO (YYYY-MM-DD) by STEP ("30d", "6m", "10y"), each
// with the decimal year the field models are evaluated at, as CSV.
//
//   $ dates 2024-01-31 2024-04-30 1m
//   date,decimal_year
//   2024-01-31,2024.0819672131147
//   2024-02-29,2024.1612021857923
//   ...
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "kelvor/calendar.h"
#include "kelvor/error.h"

namespace {

// Matches the shape of the text only: a month of 13 still counts as a converted field here. The
// copy into a std::string supplies the terminating NUL that sscanf needs and a string_view does
// not promise.
bool ReadDate(std::string_view text, kelvor::geomag::CalendarDate& date) {
  return std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d", &date.year, &date.month,
                     &date.day) == 3;
}

// Splits the text into a count and a final unit letter, so "30d" gives count 30 and kDay. On
// false, step may be partly written: "5x" has already stored the count 5.
bool ReadStep(std::string_view text, kelvor::geomag::DateStep& step) {
  using Unit = kelvor::geomag::DateStep::Unit;
  // At least one character must precede the unit; this also keeps size() - 1 and back() valid for
  // empty text.
  if (text.size() < 2) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, step.count);
  // The number must fill everything before the unit: "1.5m" stops at the point and is refused.
  if (ec != std::errc() || end != text.data() + text.size() - 1) return false;
  switch (text.back()) {
    case 'd':
      step.unit = Unit::kDay;
      return true;
    case 'm':
      step.unit = Unit::kMonth;
      return true;
    case 'y':
      step.unit = Unit::kYear;
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  kelvor::geomag::CalendarDate from, to;
  kelvor::geomag::DateStep step;
  // argc is tested first, so argv[1] to argv[3] are read only when they exist.
  if (argc != 4 || !ReadDate(argv[1], from) || !ReadDate(argv[2], to) || !ReadStep(argv[3], step)) {
    std::fprintf(stderr,
                 "usage: dates FROM TO STEP   (dates as YYYY-MM-DD, STEP as 30d, 6m, 10y)\n");
    return 2;
  }
  try {
    // Called before the header is printed, so an Error thrown by this call leaves standard output
    // empty.
    const auto dates = kelvor::geomag::DateRange(from, to, step, 100000);
    std::printf("date,decimal_year\n");
    for (const auto& date : dates) {
      char year[32];
      // Without a precision, to_chars writes the shortest text that reads back as the same value.
      // It adds no NUL, so the length passed to printf comes from result.ptr.
      const auto result =
          std::to_chars(year, year + sizeof year, kelvor::geomag::DecimalYearOf(date));
      std::printf("%d-%02d-%02d,%.*s\n", date.year, date.month, date.day,
                  static_cast<int>(result.ptr - year), year);
    }
  } catch (const kelvor::geomag::Error& e) {
    std::fprintf(stderr, "dates: %s (%s)\n", e.what(), std::string(e.code()).c_str());
    // Status 1 means the library threw an Error, 2 that the arguments could not be parsed.
    return 1;
  }
  return 0;
}
