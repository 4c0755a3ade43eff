/*
 * Converts bearings between text and degrees clockwise from north. Parsing trims the text, picks
 * the quadrant form or plain degrees by its first and last letters, and sends the numeric part
 * through one shared angle parser before normalizing. Formatting goes the other way, from a
 * normalized bearing to a quadrant with tenths of a minute.
 */
#include "geomag/bearing.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "kelvor/bearing.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::geomag {

using namespace text;
namespace {

// The cast matters because toupper is undefined for negative values, which the bytes of a degree
// sign are where char is signed.
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// An angle in degrees without hemisphere letters (degrees, minutes and seconds as a coordinate
// takes them); false with the reason.
bool ParseAngle(std::string_view text, std::string_view whole, double& degrees,
                std::string& error) {
  for (const char c : text) {
    if (std::string_view("NEWnewS").find(c) != std::string_view::npos) {
      error = "bearing \"" + Echo(whole) + "\" is neither degrees (45.5, 45°30') nor a quadrant " +
              "form (N45E, S 12°30' W)";
      return false;
    }
  }
  const NumberResult angle = ParseCoordinate(text, Axis::kLongitude);
  if (!angle.ok()) {
    error = "bearing \"" + Echo(whole) + "\": " + angle.error;
    return false;
  }
  degrees = angle.value;
  return true;
}

}  // namespace

double NormalizeBearing(double degrees) {
  return geomag::NormalizeBearingDeg(degrees);
}

// On failure degrees is left untouched and error quotes the trimmed input.
bool ParseBearing(std::string_view text, double& degrees, std::string& error) {
  const std::string_view whole = Trim(text);
  const char first = whole.empty() ? ' ' : Upper(whole.front());
  const char last = whole.empty() ? ' ' : Upper(whole.back());
  double angle = 0;
  if ((first == 'N' || first == 'S') && (last == 'E' || last == 'W') && whole.size() > 2) {
    if (!ParseAngle(Trim(whole.substr(1, whole.size() - 2)), whole, angle, error)) return false;
    // Written as a negated range so that NaN is refused as well.
    if (!(angle >= 0 && angle <= 90)) {
      error = "bearing \"" + Echo(whole) + "\": the angle of a quadrant form must be 0 to 90";
      return false;
    }
    // S 12°30' W gives 180 - 12.5 = 167.5 as if east, then 360 - 167.5 = 192.5 for west.
    const double east = first == 'N' ? angle : 180 - angle;
    degrees = NormalizeBearing(last == 'E' ? east : 360 - east);
    return true;
  }
  if (!ParseAngle(whole, whole, angle, error)) return false;
  if (!(angle >= 0 && angle <= 360)) {
    error = "bearing \"" + Echo(whole) + "\" is outside 0 to 360 degrees";
    return false;
  }
  degrees = NormalizeBearing(angle);
  return true;
}

std::string QuadrantText(double degrees) {
  const double bearing = NormalizeBearing(degrees);
  // Due east and due west count as north, so 90 is written from N, not S.
  const bool north = bearing <= 90 || bearing >= 270;
  const bool east = bearing <= 180;
  const double angle = north ? (east ? bearing : 360 - bearing) : std::fabs(180 - bearing);
  // Tenths of an arc minute, rounded once so that 59.96' becomes the next degree.
  const long tenths = std::lround(angle * 600);
  char text[48];
  std::snprintf(text, sizeof text, "%c %ld\u00b0%02ld.%ld' %c", north ? 'N' : 'S', tenths / 600,
                tenths % 600 / 10, tenths % 10, east ? 'E' : 'W');
  return text;
}

}  // namespace kelvor::geomag
