// What kelvor-studio reads from its fields and writes in its answer pane, apart from the widgets:
// a place pasted as one text, the declination in words, angles in degrees and minutes.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::studio {

// A latitude and longitude pasted together into one field ("39°54′N 116°18′E", "39.9, 116.3",
// "33 54 S, 18 24 E"): the two texts, when the whole is not itself one coordinate and it splits
// into two that each read as one (the latitude first). nullopt otherwise.
struct PlaceTexts {
  std::string latitude;
  std::string longitude;
};
std::optional<PlaceTexts> SplitPastedPlace(std::string_view text);

// The declination east positive in words, to a hundredth of a degree: "7.51° W", "0.00°",
// "12.30° E". Rounded first, so that -0.004 is "0.00°" with no side.
std::string DeclinationWords(double declination_deg);

// The words of DeclinationWords or DeclinationDegreesMinutes in the language of the interface:
// the side, "E" or "W", translated ("7.51° W" is "西偏 7.51°" in Chinese), the number left in
// the C form.
QString Sided(const std::string& words);

// The same in degrees and minutes to a tenth of a minute: "7°30.6′ W" (59.96′ rounds up to the
// next degree, "8°00.0′ W").
std::string DeclinationDegreesMinutes(double declination_deg);

// A number in the C form with `decimals` after the point ("-7.51"); "—" for NaN.
std::string Fixed(double value, int decimals);

}  // namespace kelvor::studio
