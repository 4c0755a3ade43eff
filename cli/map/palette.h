// The colours of a map's field: bands of values, the colour running smoothly across each, and
// the colour table and colour-bar annotations GMT reads from them.
#pragma once

#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/elements.h"

namespace kelvor::cli {

// A colour, each channel 0 to 255.
struct Rgb {
  double r, g, b;
};

// The colour bands of a map: boundaries[k] to boundaries[k + 1] is band k, its colour running
// linearly from colours[k] at its lower boundary to end_colours[k] at its upper one. Neighbouring
// bands meet in one colour, except at zero between the two sides' ramps: the field's colour
// changes smoothly with its value, without the steps of bands in one colour each.
struct Palette {
  std::vector<double> boundaries;
  std::vector<Rgb> colours;      // at each band's lower boundary
  std::vector<Rgb> end_colours;  // at each band's upper boundary
};

// Bands for the field's colours over [min, max]. An angle that wraps (declination) is banded at
// 1, 2, 5, 10, 15, 20, 30, 45, 60, 90 and 180 degrees either side of zero: the small angles where
// most people live get as many shades as the large ones near the poles. Where fewer than
// kMinBands of those bands reach into [min, max] (a region, where the declination spans a few
// degrees), the bands are equal steps of 1, 2 or 5 times a power of ten instead, about eight over
// the range. Other elements crossing zero get equal bands either side (blue below zero, red
// above); elements of one sign a single-hue ramp. Bands wholly outside [min, max] are left out,
// and the shades run over the bands that remain: from the lightest at zero (or at the magnitude
// nearest zero, when all values have one sign) to 0.8 along the ramp at the largest magnitude.
// The two sides of zero share one intensity scale, so equal shades mean equal magnitudes, and
// the darkest fifth of the ramps is left out so that contour lines and labels stay visible on
// the strongest shades. A difference of two models (difference) is banded as the elements that
// cross zero, whatever the element.
inline constexpr std::size_t kMinBands = 5;
Palette MakePalette(const ElementInfo& element, double min, double max, bool difference = false);

// The position of value on the colour bar, where band k spans [k, k + 1]: the picture is drawn
// from these, so every band has the same width on the bar whatever its range of values. Values
// beyond the ends are clamped to them; NaN stays NaN.
float BandPosition(const Palette& palette, float value);

// "r/g/b" with whole channels, as GMT reads a colour.
std::string RgbText(const Rgb& colour);

// The palette as a GMT colour table over band positions: band k from k to k + 1, from its lower
// colour to its upper one, the ends' colours for values beyond them, white for NaN.
std::string ColourTable(const Palette& palette);

// The colour bar's annotations: each band boundary's value at its position, all with the same
// decimals (LevelDecimals of the boundaries), so "2.5" stands beside "3.0", not "3".
std::string ColourBarAnnotations(const Palette& palette);

}  // namespace kelvor::cli
