/*
 * Turns text into numbers, coordinates, dates and CSV cells, makes text fit to show in messages,
 * and cuts a stream into lines. The value parsers trim their input, work on views of it and report
 * problems in the result's error text instead of throwing. Coordinates are peeled from the outside
 * in: hemisphere letter, sign, then a plain number or else degrees, minutes and seconds. Dates
 * pass a check of their form before CheckDay looks at the calendar. Input quoted in a message goes
 * through the same escaping as other shown text. Only LineReader keeps state between calls: its
 * buffer and a carriage return still waiting for its line feed.
 */
#include "parse.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <istream>

#include "format.h"

namespace kelvor::cli {
namespace {

// Written out for ASCII instead of using <cctype>, so the answer does not depend on the locale and
// bytes above 0x7F, which may be negative as char, are harmless.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Echo escapes the text and cuts it at kEchoLimit characters, so hostile or huge input cannot
// flood a message.
std::string Quoted(std::string_view text) {
  return "\"" + Echo(text) + "\"";
}

// Parses all of text as a finite double: digits, '.', an exponent and a sign only, so that "inf",
// "nan" and hexadecimal forms, which std::from_chars would take, are refused.
bool ParseWholeDouble(std::string_view text, double& value) {
  if (text.empty()) return false;
  // This only limits the alphabet; std::from_chars still decides the form. It takes no leading
  // '+', so callers strip one first.
  for (const char c : text)
    if (!IsDigit(c) && c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+') return false;
  const auto* first = text.data();
  const auto* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // Use value only when this returns true: "1-2" stores 1 and then fails because end stops at the
  // second sign. Numbers too large or too small for a double, such as 1e999, fail through ec.
  return ec == std::errc() && end == last && std::isfinite(value);
}

// The marks of a degree (0), minute (1) and second (2) part, longest first: "''" before "'".
struct Mark {
  std::string_view text;
  // Also the index into kPartName, and the number of parts that must already have been read when
  // the mark appears.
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

// Looks anywhere in the text, and an apostrophe counts even as half of a '' pair.
bool HasMinuteMark(std::string_view text) {
  return text.find('m') != std::string_view::npos || text.find('\'') != std::string_view::npos ||
         text.find("\u2032") != std::string_view::npos;
}

// What ParseDms found: the parts and whether the last one carried a mark.
struct DmsParts {
  double value[3] = {0, 0, 0};
  int count = 0;
  // Tells 33d12 from 33d12m, which matters when an s follows.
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
  // Set once a part has a decimal point; a further part is then refused, so 33.5 12 fails while 33
  // 12.5 is accepted.
  bool fraction = false;
  std::size_t i = 0;
  // Each pass reads one number and its optional mark. For 33d54m10s the parts become 33, 54 and
  // 10; 33 54 10 gives the same, as a part without a mark takes its meaning from its position.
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
    // The slice is empty when a letter or a sign stands where a number should, and
    // ParseWholeDouble refuses that. The digit test adds the refusal of a part that starts with a
    // point, such as .5.
    if (!ParseWholeDouble(text.substr(start, i - start), value) || !IsDigit(text[start])) {
      reason = "is not a number or a degree-minute-second angle";
      return false;
    }
    while (i < text.size() && IsSpace(text[i])) ++i;
    marked = false;
    for (const Mark& mark : kMarks) {
      if (text.substr(i).starts_with(mark.text)) {
        // A part cannot be skipped: in 33d12s the seconds mark comes when count is 1, so the text
        // is refused and has to be written 33d0m12s.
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
  // The degrees have no limit here; RangeError judges the finished angle.
  if (count > 1 && parts[1] >= 60) {
    reason = "has minutes " + Shortest(parts[1]) + ", which must be below 60";
    return false;
  }
  if (count > 2 && parts[2] >= 60) {
    reason = "has seconds " + Shortest(parts[2]) + ", which must be below 60";
    return false;
  }
  // For 33, 54 and 10 this is 33 + 0.9 + 0.00278 = 33.90278. Parts that were not given are 0 and
  // add nothing.
  degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
  if (found != nullptr) *found = {{parts[0], parts[1], parts[2]}, count, marked};
  return true;
}

// +1 for the letter of the axis's positive hemisphere, -1 for its negative one, 0 for none.
int HemisphereSign(char c, Axis axis) {
  // std::toupper is undefined for negative values other than EOF, hence the cast for bytes above
  // 0x7F.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (axis == Axis::kLatitude) return upper == 'N' ? 1 : upper == 'S' ? -1 : 0;
  return upper == 'E' ? 1 : upper == 'W' ? -1 : 0;
}

// Accepts the letters of both axes, so that a letter of the wrong axis is recognised and can be
// named in the message.
bool IsAnyHemisphereLetter(char c) {
  return HemisphereSign(c, Axis::kLatitude) != 0 || HemisphereSign(c, Axis::kLongitude) != 0;
}

// Reads text, 1 to 4 digits, as an integer.
bool ReadInt(std::string_view text, int& value) {
  // Four digits cannot overflow an int. The digit test also keeps out the '-' that std::from_chars
  // would accept.
  if (text.empty() || text.size() > 4) return false;
  for (const char c : text)
    if (!IsDigit(c)) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Expects fields that were read from text of the right form and does not touch malformed, so
// callers can tell a date that does not exist from one that is badly written. The first problem
// found is the one reported.
DateResult CheckDay(DateResult result, std::string_view text, bool withDay) {
  using namespace std::chrono;
  // std::chrono counts year 0 as valid, so ok() below would let it pass.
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
    // Finding the last day needs a valid month, which is why the month is checked first. For
    // 2023-02-29 the message says 28 days.
    const auto last = year_month_day_last{
        year{result.year}, month_day_last{month{static_cast<unsigned>(result.month)}}};
    result.error = "date " + std::string(text) + " does not exist: that month has " +
                   std::to_string(static_cast<unsigned>(last.day())) + " days";
  }
  return result;
}

}  // namespace

// The result is a view into text and is valid only as long as the characters behind it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Check error before using value, since a failed parse may have stored the number at the start of
// the text.
NumberResult ParseNumber(std::string_view text, std::string_view what) {
  NumberResult result;
  std::string_view s = Trim(text);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) {
    result.error = std::string(what) + " is empty";
  } else if (!ParseWholeDouble(s, result.value)) {
    result.error = std::string(what) + " " + Quoted(Trim(text)) + " is not a finite number";
  }
  return result;
}

// The range is not checked: 95N gives 95 without an error, and RangeError is there to refuse it.
NumberResult ParseCoordinate(std::string_view text, Axis axis) {
  const std::string_view name = axis == Axis::kLatitude ? "latitude" : "longitude";
  NumberResult result;
  const std::string_view original = Trim(text);
  std::string_view s = original;
  // Quotes the trimmed input and not s, which gets shorter as letters and signs are taken off.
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
  // A lone letter gets a space as its neighbour and so counts as a hemisphere; the text then fails
  // later for having no number.
  const char before = s.size() > 1 ? s[s.size() - 2] : ' ';
  // The letters d, m and s are let through because they may be marks: in 33d54mS the S still means
  // south.
  const bool lastAlone = !IsLetter(before) || before == 'd' || before == 'm' || before == 's';
  const bool firstAlone = s.size() == 1 || !IsLetter(s[1]);
  if (IsAnyHemisphereLetter(last) && lastAlone && !secondsMark) {
    if (last == 's' && axis == Axis::kLatitude) {
      // After two or three numbers whose last one has no mark, a lowercase s may be that
      // number's seconds mark as well as south: 33d12s is 33 degrees 12 seconds north or
      // 33 degrees 12 minutes south. Neither is taken.
      const std::string_view rest = Trim(s.substr(0, s.size() - 1));
      double south = 0;
      std::string reason;
      DmsParts parts;
      if (ParseDms(rest, south, reason, &parts) && parts.count >= 2 && !parts.last_marked) {
        // With two numbers the readings differ in size: 33d12s is 33 + 12/3600 = 33.0033 north or
        // 33 + 12/60 = 33.2 south. With three, as in 33 54 10s, only the sign differs.
        const double seconds = parts.count == 2 ? parts.value[0] + parts.value[1] / 3600 : south;
        return fail("can be read two ways: " + FormatDms(seconds, axis) + " (s for seconds) or " +
                    FormatDms(-south, axis) +
                    " (s for south); write S for south, or mark the minutes as in 33d0m12s");
      }
    }
    hemisphere = HemisphereSign(last, axis);
    if (hemisphere == 0)
      return fail(std::string("has the hemisphere letter ") + last + "; a " + std::string(name) +
                  (axis == Axis::kLatitude ? " takes N or S" : " takes E or W"));
    s = Trim(s.substr(0, s.size() - 1));
  } else if (IsAnyHemisphereLetter(s.front()) && firstAlone) {
    // N33d54m0s arrives here, because its final s was found to be the seconds mark. Only one
    // letter is taken off, so N33S keeps its N and fails as a number.
    hemisphere = HemisphereSign(s.front(), axis);
    if (hemisphere == 0)
      return fail(std::string("has the hemisphere letter ") + s.front() + "; a " +
                  std::string(name) +
                  (axis == Axis::kLatitude ? " takes N or S" : " takes E or W"));
    s = Trim(s.substr(1));
  }

  int sign = 1;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    // Refused because -33S could mean south or the opposite of south.
    if (hemisphere != 0) return fail("has both a sign and a hemisphere letter");
    sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
  }

  double degrees = 0;
  // Trying the plain number first admits forms ParseDms does not know, such as 3.3e1 and .5. One
  // sign is already gone, so a second one, as in --33, is sent to ParseDms, which refuses it. An
  // empty s fails in ParseWholeDouble, before front() is reached.
  if (!ParseWholeDouble(s, degrees) || s.front() == '-' || s.front() == '+') {
    std::string reason;
    if (!ParseDms(s, degrees, reason)) return fail(reason);
  }
  // The sign applies to the whole angle, so -33 30 is -33.5 and not -32.5.
  result.value = (hemisphere != 0 ? hemisphere : sign) * degrees;
  return result;
}

// An empty result means the angle is in range. NaN fails both comparisons and is reported as
// outside.
std::string RangeError(double degrees, Axis axis) {
  if (axis == Axis::kLatitude) {
    if (degrees >= -90 && degrees <= 90) return {};
    return "latitude " + Shortest(degrees) + " is outside [-90, 90]";
  }
  // Covers both customs for longitude, -180 to 180 and 0 to 360; the value is not normalised.
  if (degrees >= -180 && degrees <= 360) return {};
  return "longitude " + Shortest(degrees) + " is outside [-180, 360]";
}

DateResult ParseDate(std::string_view text) {
  DateResult result;
  const std::string_view s = Trim(text);
  const auto dash1 = s.find('-');
  // Without a first dash the search must not run, because npos + 1 wraps round to 0.
  const auto dash2 = dash1 == std::string_view::npos ? dash1 : s.find('-', dash1 + 1);
  // The dash tests come first, since the lengths after them make sense only when both dashes
  // exist. The year needs four digits; month and day may have one or two, so 2025-1-5 is accepted,
  // and the length tests keep out the longer numbers ReadInt would take.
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
  // Day 1 exists in every month, so CheckDay can object only to the year or the month.
  result.day = 1;
  return CheckDay(result, s, false);
}

// Judges the shape alone: 2025-13-45 looks like a date, while 1e-5 with its single dash does not.
// Empty text has no dash and returns before front() is called.
bool LooksLikeDate(std::string_view text) {
  const std::string_view s = Trim(text);
  const auto dash = s.find('-', 1);
  return dash != std::string_view::npos && dash > 0 && IsDigit(s.front()) &&
         s.find('-', dash + 1) != std::string_view::npos;
}

// Works on one line without its line feed, so a quoted cell cannot span lines. An empty line gives
// one empty cell. On failure, cells holds what was read before the error.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& cells, std::string& error) {
  cells.clear();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t i = 0;
  while (true) {
    std::string cell;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (true) {
        if (i == line.size()) {
          error = "a quoted cell is not closed";
          return false;
        }
        if (line[i] == '"') {
          // A doubled quote stands for one quote character, so "a ""b""" becomes a "b". Blanks and
          // commas inside the quotes are kept.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cell += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += line[i++];
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] != ',') {
        error = "text follows a closing quote";
        return false;
      }
    } else {
      // A quote that is not at the start of a cell is an ordinary character here.
      const std::size_t start = i;
      while (i < line.size() && line[i] != ',') ++i;
      cell = std::string(Trim(line.substr(start, i - start)));
    }
    cells.push_back(std::move(cell));
    // The end is tested before the comma is skipped, so a line ending in a comma goes round once
    // more and yields a last, empty cell.
    if (i == line.size()) return true;
    ++i;  // the comma
  }
}

namespace {

// The length of the UTF-8 sequence starting at text[i] when it is well formed (no overlong form,
// no surrogate, at most U+10FFFF), else 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // Lead bytes C0 and C1 could only begin overlong forms, so the range starts at C2.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    // The narrowed second byte is what keeps out overlong forms (after E0 and F0), surrogates
    // (after ED) and values past U+10FFFF (after F4).
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are read, because text may end in the middle of a
  // sequence.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return length;
}

// Appends the escaped form of text, stopping before the character that would pass `limit`
// characters of the original (escapes count as one); true when all of text was appended.
bool AppendEscaped(std::string& out, std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++shown) {
    // Tested only while characters remain, so a text of exactly limit characters is complete and
    // returns true.
    if (shown == limit) return false;
    const auto b = static_cast<unsigned char>(text[i]);
    const auto escapeByte = [&](unsigned char c) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    };
    if (b >= 0x20 && b < 0x7F) {
      out += text[i++];
    } else if (b == '\t' || b == '\r' || b == '\n') {
      out += b == '\t' ? "\\t" : b == '\r' ? "\\r" : "\\n";
      ++i;
    } else if (const std::size_t length = b >= 0x80 ? Utf8Length(text, i) : 0; length > 0) {
      // U+0080..U+009F (C2 80..C2 9F) are C1 controls, which some terminals obey.
      if (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
        escapeByte(b);
        escapeByte(static_cast<unsigned char>(text[i + 1]));
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
    } else {
      // Takes the other control characters, such as ESC as \x1b, and bytes that are not valid
      // UTF-8. Only one byte is used up, so decoding can resume at the next.
      escapeByte(b);
      ++i;
    }
  }
  return true;
}

}  // namespace

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, std::string_view::npos);
  return out;
}

// The ellipsis is added only when something was left out.
std::string Echo(std::string_view text) {
  std::string out;
  if (!AppendEscaped(out, text, kEchoLimit)) out += "\u2026";  // …
  return out;
}

LineReader::LineReader(std::istream& in, std::size_t limit)
    : m_in(in), m_limit(limit), m_buffer(std::size_t{1} << 16) {}

// True means at least one unread byte at m_begin. The buffer is refilled only once it is used up,
// so unread bytes are never overwritten.
bool LineReader::Fill() {
  if (m_begin < m_end) return true;
  // peek waits for input and turns a failed read into the stream's badbit; readsome then takes
  // what the stream buffer holds without waiting for more.
  if (m_in.peek() == std::istream::traits_type::eof()) return false;
  const std::streamsize n =
      m_in.readsome(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
  if (n <= 0) return false;
  m_begin = 0;
  m_end = static_cast<std::size_t>(n);
  return true;
}

// A line ends at LF, CR LF or a lone CR, and the ending is not part of line. For "a\r\nb" the
// calls give a, b and then kEnd.
LineReader::Status LineReader::Next(std::string& line) {
  line.clear();
  m_endedInCr = false;
  bool started = false;
  while (Fill()) {
    if (m_crPending) {
      // The previous line ended in a CR at the very end of the buffer. A LF that follows belongs
      // to that ending; taken as a line of its own, it would add an empty one.
      m_crPending = false;
      if (m_buffer[m_begin] == '\n') {
        ++m_begin;
        ++m_bytesRead;
        continue;
      }
    }
    // Set only after such a leftover LF is skipped, so input that ends with it gives kEnd and no
    // extra line.
    started = true;
    const char* const first = m_buffer.data() + m_begin;
    const char* const last = m_buffer.data() + m_end;
    // The first LF, then a CR before it (memchr scans a block at a time).
    const auto* lf = static_cast<const char*>(std::memchr(first, '\n', m_end - m_begin));
    const char* end = lf != nullptr ? lf : last;
    if (const auto* cr = static_cast<const char*>(
            std::memchr(first, '\r', static_cast<std::size_t>(end - first))))
      end = cr;
    const auto length = static_cast<std::size_t>(end - first);
    // Tested before appending, so line never grows past m_limit bytes. The bytes of this piece
    // stay unread, and another call would start inside the same line.
    if (line.size() + length > m_limit) {
      ++m_number;
      return Status::kTooLong;
    }
    line.append(first, length);
    m_begin += length;
    m_bytesRead += length;
    // When no ending was found, the loop refills the buffer and goes on appending to the same
    // line.
    if (end != last) {
      ++m_begin;
      ++m_bytesRead;
      if (*end == '\r') {
        m_crPending = true;
        // A LF already in the buffer is taken now, so that EndedInCr tells a lone CR.
        if (m_begin < m_end) {
          m_crPending = false;
          if (m_buffer[m_begin] == '\n') {
            ++m_begin;
            ++m_bytesRead;
          } else {
            m_endedInCr = true;
          }
        } else if (m_in.peek() != '\n') {
          m_endedInCr = true;
        }
      }
      ++m_number;
      return Status::kLine;
    }
  }
  // Reached at the end of input. Text after the last line ending is still returned as a line.
  if (!started) return Status::kEnd;
  ++m_number;
  return Status::kLine;
}

}  // namespace kelvor::cli
