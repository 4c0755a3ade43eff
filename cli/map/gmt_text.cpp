#include "map/gmt_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/library.h"
#include "text/text.h"

namespace kelvor::cli {

std::string GmtText(const std::string& text) {
  std::string safe;
  for (const char c : text) {
    if (c == '+' || c == '@')
      safe += ' ';
    else if (c >= 0x20 && c < 0x7f)
      safe += c;
  }
  return safe;
}

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; -1 for a malformed sequence
// (length 1, so that the next byte is read next). Only the forms up to U+07FF are decoded: the
// longer ones are beyond Latin-1 and only need skipping whole.
std::pair<long, std::size_t> DecodeUtf8(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xf0 && lead < 0xf5   ? 4
                             : lead >= 0xe0 && lead < 0xf0 ? 3
                             : lead >= 0xc2 && lead < 0xe0 ? 2
                                                           : 0;
  if (length == 0 || i + length > text.size()) return {-1, 1};
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xc0) != 0x80) return {-1, 1};
  if (length > 2) return {0x800, length};  // some letter beyond Latin-1
  return {((lead & 0x1f) << 6) | (byte(i + 1) & 0x3f), 2};
}

}  // namespace

std::string GmtLatin1Text(const std::string& utf8) {
  std::string safe;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [code, length] = DecodeUtf8(utf8, i);
    i += length;
    if (code == '+' || code == '@' || code == '\\' || (code >= 0xa0 && code <= 0xff)) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03lo", static_cast<unsigned long>(code));
      safe += octal;
    } else if (code >= 0x20 && code < 0x7f) {
      safe += static_cast<char>(code);
    }
  }
  return safe;
}

std::string GmtUnit(const ElementInfo& element) {
  std::string unit(element.unit);
  if (unit == "deg") return "@.";
  if (unit == "deg/yr") return "@./yr";
  return unit;
}

std::string LevelText(double value) {
  return PlainDecimal(value, 10);
}

int LevelDecimals(const std::vector<double>& values) {
  constexpr int kMostDecimals = 10;
  int decimals = 0;
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    // The noise of k * 0.1 in doubles is below ten significant digits of the value.
    const double tolerance = std::max(std::fabs(value), 1.0) * 1e-9;
    while (decimals < kMostDecimals) {
      const double scale = std::pow(10.0, decimals);
      if (std::fabs(std::round(value * scale) / scale - value) <= tolerance) break;
      ++decimals;
    }
  }
  return decimals;
}

std::string LevelLabel(double value, int decimals) {
  std::string text = Fixed(value, decimals);
  if (text.find_first_not_of("-0.") == std::string::npos) text = Fixed(0.0, decimals);
  return text;
}

std::string LevelList(const std::vector<double>& levels) {
  std::string list;
  for (const double level : levels) list += (list.empty() ? "" : ",") + LevelText(level);
  if (levels.size() == 1) list += ',';
  return list;
}

std::string Centimetres(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2fc", value);
  return text;
}

}  // namespace kelvor::cli
