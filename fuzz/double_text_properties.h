// What must hold for any text and any double in the dialog layer's number exchange, shared by
// the fuzz target and the test that replays its findings. Returns an empty text when everything
// holds, otherwise what broke.
//
// The first byte picks the precision (1..17 digits) and how the rest becomes text (UTF-8, or
// UTF-16 code units when its high bit is set, so that lone surrogates are reached). Whatever is
// parsed, written at 15 digits (or the picked precision up to 15), reads back to the same text:
// format(parse(format(x))) == format(x); at 17 digits it reads back to the same double; written
// text is plain ASCII in the C locale's form. The rest, when it has 8 bytes, is also taken as a
// double's bits, so every value (subnormals, NaN payloads, infinities) is written and read back.
#pragma once

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/number_text.h"

namespace kelvor::fuzz {
namespace detail {

inline bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// 16 digits are left out: a 16-digit decimal does not always come back from its nearest double
// as the same 16 digits. So are subnormal values read back from fewer than 15 digits: their
// spacing (4.9e-324) can be coarser than the digits, so that "1e-321" reads back as a double
// that is written "9.98e-322".
inline std::string CheckValue(double x, int precision) {
  using platform::FormatDouble;
  using platform::ParseDouble;
  const QString written = FormatDouble(x, precision);
  const std::string where = " (" + written.toStdString() + " at " + std::to_string(precision) + ")";
  if (written.isEmpty()) return "nothing written" + where;
  for (const QChar c : written) {
    const char16_t u = c.unicode();
    const bool allowed = (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '+' || u == 'e' ||
                         u == 'i' || u == 'n' || u == 'f' || u == 'a';
    if (!allowed) return "a character outside the C form" + where;
  }
  const std::optional<double> read = ParseDouble(written);
  if (!read) return "the written text holds no number" + where;
  const bool coarse = precision < 15 && std::fpclassify(*read) == FP_SUBNORMAL;
  if (precision <= 15 && !coarse && FormatDouble(*read, precision) != written)
    return "the text read back is written differently" + where;
  if (precision >= 17 && !SameDouble(*read, x)) return "the value does not read back" + where;
  return {};
}

}  // namespace detail

inline std::string CheckDoubleText(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const int precision = 1 + (data[0] & 0x7f) % 17;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  QString text;
  if (data[0] & 0x80) {
    std::u16string units(length / 2, u'\0');
    std::memcpy(units.data(), rest, units.size() * sizeof(char16_t));
    text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
  } else {
    text = QString::fromUtf8(rest, static_cast<qsizetype>(length));
  }
  if (const std::optional<double> parsed = platform::ParseDouble(text)) {
    for (const int p : {15, precision})
      if (auto broken = detail::CheckValue(*parsed, p); !broken.empty()) return broken;
  }
  if (length >= 8) {
    double x = 0;
    std::memcpy(&x, rest, 8);
    for (const int p : {precision, 17})
      if (auto broken = detail::CheckValue(x, p); !broken.empty()) return broken;
  }
  return {};
}

}  // namespace kelvor::fuzz
