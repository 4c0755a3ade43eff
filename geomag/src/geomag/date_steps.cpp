/*
 * Reads a typed step such as "6m" into a DateStep, and wraps the library's date range so that a
 * refusal comes back as false with a message instead of an exception.
 */
#include "geomag/date_steps.h"

#include <cctype>
#include <charconv>

#include "kelvor/error.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;

bool ParseDateStep(std::string_view text, DateStep& step, std::string& error) {
  const std::string_view trimmed = Trim(text);
  const std::string problem = "step \"" + Echo(trimmed) +
                              "\" is not a count and a unit: 30d (days), 6m (months), 10y (years)";
  if (trimmed.size() < 2) {
    error = problem;
    return false;
  }
  // The last character is the unit and all before it the count: "6M" gives 'm' and "6", so six
  // months. The cast keeps tolower defined for bytes above 127.
  const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(trimmed.back())));
  const std::string_view digits = trimmed.substr(0, trimmed.size() - 1);
  int count = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // A count too large for an int fails here and gets the message about the form, not the one about
  // the range.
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

bool DateRange(const CalendarDate& from, const CalendarDate& to, const DateStep& step,
               std::size_t limit, std::vector<CalendarDate>& days, std::string& error) {
  try {
    days = geomag::DateRange(from, to, step, limit);
    return true;
  } catch (const geomag::Error& e) {
    // The throwing call assigned nothing, so days may still hold the caller's earlier contents.
    days.clear();
    error = e.what();
    return false;
  }
}

}  // namespace kelvor::geomag
