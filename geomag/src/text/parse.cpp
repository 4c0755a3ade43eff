#include "text/parse.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/text.h"

namespace kelvor::text {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Quoted(std::string_view text) {
  return "\"" + Echo(text) + "\"";
}

// Parses all of text as a finite double: digits, '.', an exponent and a sign only, so that "inf",
// "nan" and hexadecimal forms, which std::from_chars would take, are refused.
bool ParseWholeDouble(std::string_view text, double& value) {
  if (DecimalText plain; ReadPlainDecimal(text, plain, value)) return true;
  if (text.empty()) return false;
  for (const char c : text)
    if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') return false;
  const auto* first = text.data();
  const auto* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last && std::isfinite(value);
}

// The marks of a degree (0), minute (1) and second (2) part, longest first: "''" before "'".
struct Mark {
  std::string_view text;
  int part;
};
constexpr Mark kMarks[] = {
    {"''", 2},
    {"\"", 2},
    {"\u2033", 2} /* ″ */,
    {"s", 2},
    {"'", 1},
    {"\u2032", 1} /* ′ */,
    {"m", 1},
    {"\u00b0", 0} /* ° */,
    {"\u00ba", 0} /* º */,
    {"d", 0},
};

bool HasMinuteMark(std::string_view text) {
  return text.find('m') != std::string_view::npos || text.find('\'') != std::string_view::npos ||
         text.find("\u2032") != std::string_view::npos;
}

// What ParseDms found: the parts and whether the last one carried a mark.
struct DmsParts {
  double value[3] = {0, 0, 0};
  int count = 0;
  bool last_marked = false;
};

// Degrees, minutes and seconds without sign or hemisphere: up to three unsigned decimal numbers,
// each marked or separated by white space. On failure, reason says why.
bool ParseDms(std::string_view text, double& degrees, std::string& reason,
              DmsParts* found = nullptr) {
  static constexpr const char* kPartName[] = {"degrees", "minutes", "seconds"};
  double parts[3] = {0, 0, 0};
  int count = 0;
  bool marked = false;
  bool fraction = false;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size()) break;
    if (count == 3) {
      reason = "has more than degrees, minutes and seconds";
      return false;
    }
    if (fraction) {
      reason = "has a fraction before its last part";
      return false;
    }
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
      fraction = true;
      ++i;
      while (i < text.size() && IsDigit(text[i])) ++i;
    }
    double value = 0;
    if (!ParseWholeDouble(text.substr(start, i - start), value) || !IsDigit(text[start])) {
      reason = "is not a number or a degree-minute-second angle";
      return false;
    }
    while (i < text.size() && IsSpace(text[i])) ++i;
    marked = false;
    for (const Mark& mark : kMarks) {
      if (text.substr(i).starts_with(mark.text)) {
        if (mark.part != count) {
          reason =
              std::string("has ") + kPartName[mark.part] + " where " + kPartName[count] + " belong";
          return false;
        }
        i += mark.text.size();
        marked = true;
        break;
      }
    }
    parts[count++] = value;
  }
  if (count == 0) {
    reason = "has no number";
    return false;
  }
  if (count > 1 && parts[1] >= 60) {
    reason = "has minutes " + ReadableNumber(parts[1]) + ", which must be below 60";
    return false;
  }
  if (count > 2 && parts[2] >= 60) {
    reason = "has seconds " + ReadableNumber(parts[2]) + ", which must be below 60";
    return false;
  }
  degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
  if (found != nullptr) *found = {{parts[0], parts[1], parts[2]}, count, marked};
  return true;
}

// +1 for the letter of the axis's positive hemisphere, -1 for its negative one, 0 for none.
int HemisphereSign(char c, Axis axis) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (axis == Axis::kLatitude) return upper == 'N' ? 1 : upper == 'S' ? -1 : 0;
  return upper == 'E' ? 1 : upper == 'W' ? -1 : 0;
}

bool IsAnyHemisphereLetter(char c) {
  return HemisphereSign(c, Axis::kLatitude) != 0 || HemisphereSign(c, Axis::kLongitude) != 0;
}

// After two or three numbers whose last one has no mark, a lowercase s may be that number's
// seconds mark as well as south: 33d12s is 33 degrees 12 seconds north or 33 degrees 12 minutes
// south. Neither is taken: the reason names both readings of rest (the text before the s), or
// is empty when rest has one reading.
std::string AmbiguousSeconds(std::string_view rest) {
  double south = 0;
  std::string reason;
  DmsParts parts;
  if (!ParseDms(rest, south, reason, &parts) || parts.count < 2 || parts.last_marked) return {};
  const double seconds = parts.count == 2 ? parts.value[0] + parts.value[1] / 3600 : south;
  return "can be read two ways: " + FormatDms(seconds, Axis::kLatitude) + " (s for seconds) or " +
         FormatDms(-south, Axis::kLatitude) +
         " (s for south); write S for south, or mark the minutes as in 33d0m12s";
}

std::string WrongHemisphere(char letter, Axis axis) {
  return std::string("has the hemisphere letter ") + letter + "; a " +
         (axis == Axis::kLatitude ? "latitude takes N or S" : "longitude takes E or W");
}

// Reads text, 1 to 4 digits, as an integer.
bool ReadInt(std::string_view text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  for (const char c : text)
    if (!IsDigit(c)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

DateResult CheckDay(DateResult result, std::string_view text, bool withDay) {
  using namespace std::chrono;
  if (result.year < 1) {
    result.error = (withDay ? "date " : "month ") + std::string(text) + " has year 0";
    return result;
  }
  if (result.month < 1 || result.month > 12) {
    result.error = (withDay ? "date " : "month ") + std::string(text) + " has month " +
                   std::to_string(result.month) + ", which is not 1 to 12";
    return result;
  }
  const year_month_day ymd{year{result.year}, month{static_cast<unsigned>(result.month)},
                           day{static_cast<unsigned>(result.day)}};
  if (!ymd.ok()) {
    const auto last = year_month_day_last{
        year{result.year}, month_day_last{month{static_cast<unsigned>(result.month)}}};
    result.error = "date " + std::string(text) + " does not exist: that month has " +
                   std::to_string(static_cast<unsigned>(last.day())) + " days";
  }
  return result;
}

}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// The eight characters at p as the number they write, when all are decimal digits; false
// otherwise. Eight bytes at once in one word (little-endian: the first character in the lowest
// byte): a byte is a digit when it lies in 0x30..0x39, which is when its high half is 3 both as it
// is and with 6 added; the digits are then joined in pairs, the pairs in fours and the fours in
// one number by three multiplications, each combining two neighbouring lanes.
bool ReadEightDigits(const char* p, std::uint32_t& value) {
  if constexpr (std::endian::native != std::endian::little) {
    std::uint32_t n = 0;
    for (int i = 0; i < 8; ++i) {
      if (!IsDigit(p[i])) return false;
      n = n * 10 + static_cast<std::uint32_t>(p[i] - '0');
    }
    value = n;
    return true;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0;
  if (((word & kHighHalves) | (((word + 0x0606060606060606) & kHighHalves) >> 4)) !=
      0x3333333333333333)
    return false;
  word -= 0x3030303030303030;
  // Each 16-bit lane: 10 first + second, for the digit pairs.
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
  // Each 32-bit lane: 100 first pair + second pair.
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
  // The two fours: 10^4 the first + the second.
  value = static_cast<std::uint32_t>((word & 0xFFFFFFFF) * 10000 + (word >> 32));
  return true;
}

}  // namespace

bool ReadPlainDecimal(std::string_view text, DecimalText& decimal, double& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  p += negative ? 1 : 0;
  // At most 19 digits (which cannot overflow 64 bits), some before the point.
  const char* const first = p;
  std::uint64_t whole = 0;
  for (; p != end && IsDigit(*p); ++p) whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
  const auto before = static_cast<std::size_t>(p - first);
  std::size_t decimals = 0;
  if (p != end && *p == '.' && before > 0) {
    const char* const fraction = ++p;
    for (std::uint32_t eight = 0; end - p >= 8 && ReadEightDigits(p, eight); p += 8)
      whole = whole * 100'000'000 + eight;
    for (; p != end && IsDigit(*p); ++p) whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
    decimals = static_cast<std::size_t>(p - fraction);
  }
  if (p != end || before == 0 || before + decimals > 19 || whole > (std::uint64_t{1} << 53) ||
      decimals > 22)
    return false;
  decimal = {whole, static_cast<int>(decimals), negative};
  value = DecimalTextValue(decimal);
  return true;
}

NumberResult ParseNumber(std::string_view text, std::string_view what) {
  NumberResult result;
  std::string_view s = Trim(text);
  const bool plus = s.starts_with('+');
  if (plus) s.remove_prefix(1);
  if (s.empty()) {
    result.error = std::string(what) + " is empty";
  } else if ((plus && (s.front() == '+' || s.front() == '-')) ||
             !ParseWholeDouble(s, result.value)) {
    // One sign at most: "+-3" is not a number.
    result.error = std::string(what) + " " + Quoted(Trim(text)) + " is not a finite number";
  }
  return result;
}

NumberResult ParseCoordinate(std::string_view text, Axis axis) {
  // Decimal degrees as a batch file has them, at once.
  NumberResult plain;
  if (DecimalText decimal; ReadPlainDecimal(text, decimal, plain.value)) return plain;
  const std::string_view name = axis == Axis::kLatitude ? "latitude" : "longitude";
  NumberResult result;
  const std::string_view original = Trim(text);
  std::string_view s = original;
  auto fail = [&](const std::string& reason) {
    result.error = std::string(name) + " " + Quoted(original) + " " + reason;
    return result;
  };
  if (s.empty()) {
    result.error = std::string(name) + " is empty";
    return result;
  }

  int hemisphere = 0;
  // A trailing letter: a hemisphere, unless it is the seconds mark of "33d54m0s".
  // A letter counts only on its own or after a mark letter, not as the end or start of a word
  // ("nan").
  const char last = s.back();
  const bool secondsMark = last == 's' && s.size() > 1 && IsDigit(s[s.size() - 2]) &&
                           HasMinuteMark(s.substr(0, s.size() - 1));
  const char before = s.size() > 1 ? s[s.size() - 2] : ' ';
  const bool lastAlone = !IsLetter(before) || before == 'd' || before == 'm' || before == 's';
  const bool firstAlone = s.size() == 1 || !IsLetter(s[1]);
  if (IsAnyHemisphereLetter(last) && lastAlone && !secondsMark) {
    if (last == 's' && axis == Axis::kLatitude) {
      if (std::string reason = AmbiguousSeconds(Trim(s.substr(0, s.size() - 1))); !reason.empty())
        return fail(reason);
    }
    hemisphere = HemisphereSign(last, axis);
    if (hemisphere == 0) return fail(WrongHemisphere(last, axis));
    s = Trim(s.substr(0, s.size() - 1));
  } else if (IsAnyHemisphereLetter(s.front()) && firstAlone) {
    hemisphere = HemisphereSign(s.front(), axis);
    if (hemisphere == 0) return fail(WrongHemisphere(s.front(), axis));
    s = Trim(s.substr(1));
  }

  int sign = 1;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    if (hemisphere != 0) return fail("has both a sign and a hemisphere letter");
    sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
  }

  double degrees = 0;
  if (!ParseWholeDouble(s, degrees) || s.front() == '-' || s.front() == '+') {
    std::string reason;
    if (!ParseDms(s, degrees, reason)) return fail(reason);
  }
  result.value = (hemisphere != 0 ? hemisphere : sign) * degrees;
  return result;
}

std::string RangeError(double degrees, Axis axis) {
  if (axis == Axis::kLatitude) {
    if (degrees >= -90 && degrees <= 90) return {};
    return "latitude " + ReadableNumber(degrees) + " is outside [-90, 90]";
  }
  if (degrees >= -180 && degrees <= 360) return {};
  return "longitude " + ReadableNumber(degrees) + " is outside [-180, 360]";
}

DateResult ParseDate(std::string_view text) {
  DateResult result;
  const std::string_view s = Trim(text);
  const auto dash1 = s.find('-');
  const auto dash2 = dash1 == std::string_view::npos ? dash1 : s.find('-', dash1 + 1);
  if (dash1 != 4 || dash2 == std::string_view::npos || !ReadInt(s.substr(0, dash1), result.year) ||
      !ReadInt(s.substr(dash1 + 1, dash2 - dash1 - 1), result.month) || dash2 - dash1 - 1 > 2 ||
      !ReadInt(s.substr(dash2 + 1), result.day) || s.size() - dash2 - 1 > 2) {
    result.malformed = true;
    result.error = "date " + Quoted(s) + " is not in the form YYYY-MM-DD";
    return result;
  }
  return CheckDay(result, s, true);
}

DateResult ParseMonth(std::string_view text) {
  DateResult result;
  const std::string_view s = Trim(text);
  const auto dash = s.find('-');
  if (dash != 4 || !ReadInt(s.substr(0, dash), result.year) ||
      !ReadInt(s.substr(dash + 1), result.month) || s.size() - dash - 1 > 2) {
    result.malformed = true;
    result.error = "month " + Quoted(s) + " is not in the form YYYY-MM";
    return result;
  }
  result.day = 1;
  return CheckDay(result, s, false);
}

bool LooksLikeDate(std::string_view text) {
  const std::string_view s = Trim(text);
  const auto dash = s.find('-', 1);
  return dash != std::string_view::npos && dash > 0 && IsDigit(s.front()) &&
         s.find('-', dash + 1) != std::string_view::npos;
}

namespace {

std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

}  // namespace

RegionResult ParseRegion(std::string_view text) {
  RegionResult result;
  const std::vector<std::string_view> parts = SplitOn(text, '/');
  if (parts.size() != 4) {
    result.error = "region \"" + std::string(text) +
                   "\" is not W/E/S/N (west, east, south and north in degrees, e.g. "
                   "73/135/18/54)";
    result.malformed = true;
    return result;
  }
  double bounds[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    const Axis axis = i < 2 ? Axis::kLongitude : Axis::kLatitude;
    const NumberResult bound = ParseCoordinate(parts[i], axis);
    if (!bound.ok()) {
      result.error = "region \"" + std::string(text) + "\": " + bound.error;
      result.malformed = true;
      return result;
    }
    bounds[i] = bound.value;
  }
  Region& r = result.region;
  r = {bounds[0], bounds[1], bounds[2], bounds[3]};
  for (const auto& [value, axis] : {std::pair{r.west, Axis::kLongitude},
                                    {r.east, Axis::kLongitude},
                                    {r.south, Axis::kLatitude},
                                    {r.north, Axis::kLatitude}}) {
    if (auto e = RangeError(value, axis); !e.empty()) {
      result.error = "region: " + e;
      return result;
    }
  }
  if (!(r.west < r.east))
    result.error =
        "region: west " + ReadableNumber(r.west) + " is not west of east " + ReadableNumber(r.east);
  else if (r.east - r.west > 360)
    result.error = "region: west " + ReadableNumber(r.west) + " to east " + ReadableNumber(r.east) +
                   " spans more than 360 degrees";
  else if (!(r.south < r.north))
    result.error = "region: south " + ReadableNumber(r.south) + " is not south of north " +
                   ReadableNumber(r.north);
  return result;
}

}  // namespace kelvor::text
