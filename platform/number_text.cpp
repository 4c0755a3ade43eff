#include "platform/number_text.h"

#include <locale.h>
#include <clocale>
#include <cstdio>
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
  const int length = std::snprintf(nullptr, 0, "%.*g", precision, value);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*g", precision, value);
  out.resize(static_cast<std::size_t>(length));
  return QString::fromLatin1(out.data(), length);
}

}  // namespace kelvor::platform
