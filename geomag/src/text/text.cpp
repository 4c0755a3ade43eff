#include "text/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "text/shortest.h"

namespace kelvor::text {
namespace {

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

// The length of the UTF-8 sequence starting at text[i] when it is well formed (no overlong form,
// no surrogate, at most U+10FFFF), else 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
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
      escapeByte(b);
      ++i;
    }
  }
  return true;
}

}  // namespace

void AppendShortest(std::string& out, double value) {
  char buffer[kShortestRoom];
  out.append(buffer, WriteShortest(buffer, value));
}

std::string PlainDecimal(double value) {
  if (value == 0) value = 0;  // -0 as 0
  // A double's plain form has at most 309 digits before the point and 1074 after it.
  char buffer[1100];
  const auto [end, ec] = std::to_chars(buffer, std::end(buffer), value, std::chars_format::fixed);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

std::string PlainDecimal(double value, int digits) {
  // Rounded in decimal by to_chars (not printf, which follows the locale), then read back.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, std::end(buffer), value,
                                       std::chars_format::scientific, std::max(0, digits - 1));
  double rounded = value;
  if (ec == std::errc()) std::from_chars(buffer, end, rounded);
  return PlainDecimal(rounded);
}

std::string ReadableNumber(double value) {
  const double magnitude = std::fabs(value);
  if (value == 0 || (magnitude >= 1e-12 && magnitude < 1e15)) return PlainDecimal(value);
  return Shortest(value);
}

std::string FixedAgainst(double value, double bound, int decimals) {
  if (!std::isfinite(value)) return Shortest(value);
  for (int places = decimals; places <= 17; ++places) {
    const std::string text = Fixed(value, places);
    double shown = value;  // read back as the reader of the message would (no locale)
    std::from_chars(text.data(), text.data() + text.size(), shown);
    if ((shown < bound) == (value < bound) && (shown == bound) == (value == bound)) return text;
  }
  return PlainDecimal(value);
}

std::string IsoDate(const geomag::CalendarDate& day) {
  return std::to_string(day.year) + "-" + TwoDigits(day.month) + "-" + TwoDigits(day.day);
}

std::string Shortest(double value) {
  std::string text;
  AppendShortest(text, value);
  return text;
}

std::string Fixed(double value, int decimals) {
  // std::to_chars rounds as printf's "%.*f" does (exactly, ties to even), reads no locale and is
  // several times faster: a batch writes this for every point with a compass warning. The largest
  // double has 309 digits before the point.
  decimals = std::max(decimals, 0);
  char buffer[352];
  auto [end, error] =
      std::to_chars(buffer, std::end(buffer), value, std::chars_format::fixed, decimals);
  if (error == std::errc{}) return std::string(buffer, end);
  std::string text(312 + static_cast<std::size_t>(decimals), '\0');
  end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                      decimals)
            .ptr;
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

std::string FormatDms(double degrees, Axis axis) {
  const char hemisphere =
      axis == Axis::kLatitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
  // Rounded once, to tenths of a second, so that 59.96" never shows as 60.0".
  const long tenths = std::lround(std::fabs(degrees) * 36000.0);
  const long d = tenths / 36000;
  const long m = (tenths / 600) % 60;
  const double s = static_cast<double>(tenths % 600) / 10.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%ld\u00b0%02ld'%04.1f\" %c", d, m, s, hemisphere);
  return buffer;
}

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, std::string_view::npos);
  return out;
}

std::string Echo(std::string_view text) {
  std::string out;
  if (!AppendEscaped(out, text, kEchoLimit)) out += "\u2026";  // …
  return out;
}

std::string AsciiLowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string LowercaseExtension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return AsciiLowercase(path.substr(dot + 1));
}

}  // namespace kelvor::text
