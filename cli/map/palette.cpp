#include "map/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "map/gmt_text.h"

namespace kelvor::cli {
namespace {

// Colours along a ramp of anchors, t in [0, 1].
Rgb Ramp(const std::vector<Rgb>& anchors, double t) {
  t = std::clamp(t, 0.0, 1.0) * static_cast<double>(anchors.size() - 1);
  const std::size_t i = std::min(anchors.size() - 2, static_cast<std::size_t>(t));
  const double f = t - static_cast<double>(i);
  const Rgb& a = anchors[i];
  const Rgb& b = anchors[i + 1];
  return {a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b)};
}

// ColorBrewer's RdBu halves, from light to dark: east (positive) red, west (negative) blue, as
// isogonic charts draw them; and YlGnBu for elements of one sign.
const std::vector<Rgb> kPositiveRamp = {
    {253, 219, 199}, {244, 165, 130}, {214, 96, 77}, {178, 24, 43}, {103, 0, 31}};
const std::vector<Rgb> kNegativeRamp = {
    {209, 229, 240}, {146, 197, 222}, {67, 147, 195}, {33, 102, 172}, {5, 48, 97}};
const std::vector<Rgb> kSequentialRamp = {{255, 255, 217}, {237, 248, 177}, {199, 233, 180},
                                          {127, 205, 187}, {65, 182, 196},  {29, 145, 192},
                                          {34, 94, 168},   {37, 52, 148},   {8, 29, 88}};

// The smallest 1, 2 or 5 times a power of ten that is at least x.
double NiceAtLeast(double x) {
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= x * (1 - 1e-12)) return m * p;
  return 10 * p;
}

// A band from t0 to t1 along ramp: the colours at its lower and upper boundaries.
void AddBand(Palette& palette, const std::vector<Rgb>& ramp, double t0, double t1) {
  palette.colours.push_back(Ramp(ramp, t0));
  palette.end_colours.push_back(Ramp(ramp, t1));
}

// Bands of one ramp from light to dark over boundaries already set: boundary k at k / n.
void ShadeAscending(Palette& palette, const std::vector<Rgb>& ramp) {
  const double n = static_cast<double>(palette.boundaries.size() - 1);
  for (std::size_t k = 0; k + 1 < palette.boundaries.size(); ++k)
    AddBand(palette, ramp, static_cast<double>(k) / n, static_cast<double>(k + 1) / n);
}

// An element of one sign: about ten equal bands from a multiple of the step below min, in one
// ramp from light to dark.
Palette OneSignPalette(double min, double max) {
  Palette palette;
  if (!(max > min)) max = min + 1;
  const double step = NiceAtLeast((max - min) / 10);
  const double low = std::floor(min / step) * step;
  int n = static_cast<int>(std::ceil((max - low) / step - 1e-9));
  n = std::max(n, 1);
  for (int k = 0; k <= n; ++k) palette.boundaries.push_back(low + k * step);
  ShadeAscending(palette, kSequentialRamp);
  return palette;
}

// A positive element spread over decades (an uncertainty, which grows without bound towards the
// dip poles): bands at 1, 1.5, 2, 3, 5, 7 times the powers of ten from just below min, up to the
// first at or above max (at most 180 for an angle: more is no direction).
Palette DecadesPalette(double min, double max, bool angle) {
  Palette palette;
  if (angle) max = std::min(max, 180.0);
  constexpr double kSteps[] = {1, 1.5, 2, 3, 5, 7};
  // step times ten to the exponent, rounded once (0.15, not 1.5 times an inexact 0.1).
  const auto bound = [&](std::size_t step, int exponent) {
    const double power = std::pow(10.0, std::abs(exponent));
    return exponent < 0 ? kSteps[step] / power : kSteps[step] * power;
  };
  int exponent = static_cast<int>(std::floor(std::log10(min)));
  std::size_t k = 0;
  while (k + 1 < std::size(kSteps) && bound(k + 1, exponent) <= min) ++k;
  while (true) {
    palette.boundaries.push_back(bound(k, exponent));
    if (palette.boundaries.back() >= max || palette.boundaries.size() > 40) break;
    if (++k == std::size(kSteps)) {
      k = 0;
      ++exponent;
    }
  }
  ShadeAscending(palette, kSequentialRamp);
  return palette;
}

// The index of the first of steps (ascending from 0) at or above magnitude, the last one at most.
std::size_t StepsTo(const std::vector<double>& steps, double magnitude) {
  std::size_t n = 0;
  while (n + 1 < steps.size() && steps[n] < magnitude * (1 - 1e-12)) ++n;
  return n;
}

// The index of the last of steps at or below magnitude.
std::size_t StepsFrom(const std::vector<double>& steps, double magnitude) {
  std::size_t n = 0;
  while (n + 1 < steps.size() && steps[n + 1] <= magnitude * (1 + 1e-12)) ++n;
  return n;
}

// The bands of steps (magnitudes ascending from 0) either side of zero that reach into
// [min, max].
std::size_t BandsReaching(const std::vector<double>& steps, double min, double max) {
  std::size_t bands = 0;
  if (max > 0) bands += StepsTo(steps, max) - (min > 0 ? StepsFrom(steps, min) : 0);
  if (min < 0) bands += StepsTo(steps, -min) - (max < 0 ? StepsFrom(steps, -max) : 0);
  return bands;
}

// Bands either side of zero at the magnitudes in steps (ascending from 0), those that reach into
// [min, max], both sides shaded on one scale: boundary k (the magnitude steps[k]) at
// 0.8 (k - k0) / (k1 - k0) along its side's ramp, from k0 (0, or the step at or below the
// smallest magnitude when all values have one sign) to k1 (the largest magnitude's step).
Palette TwoSidedPalette(const std::vector<double>& steps, double min, double max) {
  Palette palette;
  if (!(min < max) && min == 0) {  // a field that is zero everywhere
    palette.boundaries = {-1, 0, 1};
    AddBand(palette, kNegativeRamp, 0.8, 0);
    AddBand(palette, kPositiveRamp, 0, 0.8);
    return palette;
  }
  const std::size_t west = min < 0 ? StepsTo(steps, -min) : 0;
  const std::size_t east = max > 0 ? StepsTo(steps, max) : 0;
  std::size_t first = min > 0 ? StepsFrom(steps, min) : max < 0 ? StepsFrom(steps, -max) : 0;
  std::size_t last = std::max(west, east);
  if (last == first) {  // a constant field away from zero: the band holding it
    if (first + 1 < steps.size())
      ++last;
    else
      --first;
  }
  // Up to 0.8 of each ramp: its darkest fifth is left out.
  const auto shade = [&](std::size_t k) {
    return 0.8 * static_cast<double>(k - first) / static_cast<double>(last - first);
  };
  for (std::size_t k = max < 0 ? last : west; k > first; --k) {
    palette.boundaries.push_back(-steps[k]);
    AddBand(palette, kNegativeRamp, shade(k), shade(k - 1));
  }
  palette.boundaries.push_back(max < 0 ? -steps[first] : steps[first]);
  if (max > 0)
    for (std::size_t k = first; k < (min > 0 ? last : east); ++k) {
      AddBand(palette, kPositiveRamp, shade(k), shade(k + 1));
      palette.boundaries.push_back(steps[k + 1]);
    }
  return palette;
}

// Equal steps of 1, 2 or 5 times a power of ten from zero, about eight over [min, max], reaching
// its largest magnitude.
std::vector<double> EqualSteps(double min, double max) {
  const double largest = std::max(std::fabs(min), std::fabs(max));
  const double step = NiceAtLeast(max > min ? (max - min) / 8 : largest / 8);
  std::vector<double> steps;
  for (int k = 0; k == 0 || steps.back() < largest * (1 - 1e-12); ++k) steps.push_back(k * step);
  if (steps.size() < 2) steps.push_back(step);
  return steps;
}

}  // namespace

Palette MakePalette(const ElementInfo& element, double min, double max, bool difference) {
  // No finite value at all (min and max then cross): coloured as a field of zero.
  if (!std::isfinite(min) || !std::isfinite(max) || min > max) min = max = 0;
  // A difference of two models is small beside the element's own range, and its bands are
  // steps of its own size either side of zero.
  if (element.wraps && !difference) {
    const std::vector<double> steps = {0, 1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 180};
    if (BandsReaching(steps, min, max) >= kMinBands) return TwoSidedPalette(steps, min, max);
    return TwoSidedPalette(EqualSteps(min, max), min, max);
  }
  if (element.sigma != nullptr && min > 0 && max > 10 * min)
    return DecadesPalette(min, max, element.IsAngle());
  if (!(min < 0 && max > 0)) return OneSignPalette(min, max);
  const double step = NiceAtLeast(std::max(-min, max) / 6);
  std::vector<double> steps;
  for (int k = 0; k <= 7; ++k) steps.push_back(k * step);
  return TwoSidedPalette(steps, min, max);
}

float BandPosition(const Palette& palette, float value) {
  if (std::isnan(value)) return value;
  const auto& b = palette.boundaries;
  if (value <= b.front()) return 0;
  if (value >= b.back()) return static_cast<float>(b.size() - 1);
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), value) - b.begin()) - 1;
  return static_cast<float>(static_cast<double>(k) + (value - b[k]) / (b[k + 1] - b[k]));
}

std::string RgbText(const Rgb& colour) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d", static_cast<int>(std::lround(colour.r)),
                static_cast<int>(std::lround(colour.g)), static_cast<int>(std::lround(colour.b)));
  return buffer;
}

std::string ColourTable(const Palette& palette) {
  std::string table;
  for (std::size_t k = 0; k < palette.colours.size(); ++k)
    table += std::to_string(k) + " " + RgbText(palette.colours[k]) + " " + std::to_string(k + 1) +
             " " + RgbText(palette.end_colours[k]) + "\n";
  table += "B " + RgbText(palette.colours.front()) + "\nF " + RgbText(palette.end_colours.back()) +
           "\nN 255/255/255\n";
  return table;
}

std::string ColourBarAnnotations(const Palette& palette) {
  std::string annotations;
  const int decimals = LevelDecimals(palette.boundaries);
  for (std::size_t k = 0; k < palette.boundaries.size(); ++k)
    annotations += std::to_string(k) + " a " + LevelLabel(palette.boundaries[k], decimals) + "\n";
  return annotations;
}

}  // namespace kelvor::cli
