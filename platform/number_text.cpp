#include "platform/number_text.h"

#include <locale.h>
#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvor::platform {
namespace {

// Switches this thread to the "C" locale for the number conversions (Qt sets the process locale
// from the environment, where the decimal point may be a comma).
class CNumericLocale {
 public:
  CNumericLocale() : m_previous(uselocale(Locale())) {}
  ~CNumericLocale() { uselocale(m_previous); }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  static locale_t Locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t m_previous;
};

// Sets this thread's floating-point rounding mode (which printf follows) for its lifetime.
class RoundingMode {
 public:
  explicit RoundingMode(int mode) : m_previous(std::fegetround()) { std::fesetround(mode); }
  ~RoundingMode() { std::fesetround(m_previous); }
  RoundingMode(const RoundingMode&) = delete;
  RoundingMode& operator=(const RoundingMode&) = delete;

 private:
  int m_previous;
};

// "%.*g" of value; empty when printf gives nothing.
std::string PrintG(double value, int precision) {
  const int length = std::snprintf(nullptr, 0, "%.*g", precision, value);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*g", precision, value);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::optional<double> ParseDouble(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  const CNumericLocale c;
  double value = 0;
  if (std::sscanf(bytes.constData(), "%lf", &value) != 1) return std::nullopt;
  return value;
}

QString FormatDouble(double value, int precision) {
  const CNumericLocale c;
  std::string out = PrintG(value, precision);
  // Rounded to nearest, a value near the largest double can be written as a number above it
  // ("1.79769313486232e+308"), which reads back as infinity. Such a value is written rounded
  // toward zero instead, so that its text reads back as a finite number.
  if (std::isfinite(value) && std::isinf(std::strtod(out.c_str(), nullptr))) {
    const RoundingMode towardZero(FE_TOWARDZERO);
    out = PrintG(value, precision);
  }
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace kelvor::platform
