#include "readings.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "text/parse.h"

namespace kelvor::studio {
namespace {

constexpr std::size_t kLongestPlace = 100;

bool Reads(std::string_view text, text::Axis axis) {
  const std::string_view t = text::Trim(text);
  return !t.empty() && text::ParseCoordinate(t, axis).ok();
}

std::optional<PlaceTexts> Pair(std::string_view a, std::string_view b) {
  a = text::Trim(a);
  b = text::Trim(b);
  if (Reads(a, text::Axis::kLatitude) && Reads(b, text::Axis::kLongitude))
    return PlaceTexts{std::string(a), std::string(b)};
  return std::nullopt;
}

}  // namespace

std::optional<PlaceTexts> SplitPastedPlace(std::string_view text) {
  // No place is written in more than a hundred characters: longer text is not tried at each of
  // its positions (a pasted page would cost the square of its length).
  if (text.size() > kLongestPlace || Reads(text, text::Axis::kLatitude)) return std::nullopt;
  // A comma or semicolon between the two.
  for (const char separator : {',', ';'}) {
    const std::size_t at = text.find(separator);
    if (at != std::string_view::npos && text.find(separator, at + 1) == std::string_view::npos)
      if (auto pair = Pair(text.substr(0, at), text.substr(at + 1))) return pair;
  }
  // Right after the latitude's hemisphere letter, or at any space: the first split at which both
  // halves read ("39°54′N 116°18′E", "33 54 S 18 24 E", "-33.9 18.4").
  for (std::size_t at = 1; at < text.size(); ++at) {
    const char c = text[at - 1];
    if (c == 'N' || c == 'S' || c == 'n' || c == 's' || text[at] == ' ')
      if (auto pair = Pair(text.substr(0, at), text.substr(at))) return pair;
  }
  return std::nullopt;
}

std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "—";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string s = buffer;
  // "-0.00" is 0.
  if (s.starts_with('-') && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  return s;
}

std::string DeclinationWords(double declination_deg) {
  const std::string magnitude = Fixed(std::abs(declination_deg), 2);
  if (magnitude == "0.00" || magnitude == "180.00") return magnitude + "°";
  return magnitude + (declination_deg < 0 ? "° W" : "° E");
}

std::string DeclinationDegreesMinutes(double declination_deg) {
  // Tenths of a minute, rounded once, then split: no 60.0′.
  const long tenths = std::lround(std::abs(declination_deg) * 600);
  const long degrees = tenths / 600;
  const long minute_tenths = tenths % 600;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%ld°%02ld.%ld′", degrees, minute_tenths / 10,
                minute_tenths % 10);
  std::string s = buffer;
  if (tenths == 0 || tenths == 180 * 600) return s;
  return s + (declination_deg < 0 ? " W" : " E");
}

QString Sided(const std::string& words) {
  const QString w = QString::fromStdString(words);
  if (w.endsWith(" W"))
    return QCoreApplication::translate("kelvor::studio::Words", "%1 W").arg(w.chopped(2));
  if (w.endsWith(" E"))
    return QCoreApplication::translate("kelvor::studio::Words", "%1 E").arg(w.chopped(2));
  return w;
}

}  // namespace kelvor::studio
