#include "map/picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "core/library.h"
#include "kelvor_version.h"
#include "map/contour.h"
#include "map/gmt_text.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// The largest contour interval a map takes.
constexpr double kMaxInterval = 1e6;

// The shortest side of a region a map draws, degrees (about 100 m). GMT's coastlines and frame on
// a region a thousand times smaller took gigabytes and crashed; the model's field does not change
// over such distances anyway.
constexpr double kMinMapSide = 0.001;

// The most intervals a contour level lies from 0: beyond it whole multiples are no longer
// exact in doubles.
constexpr double kMaxLevelMultiple = 1e15;

// The most contour levels a map draws; more would be a solid smear of lines.
constexpr std::size_t kMaxLevels = 1000;

Failure DataFailure(std::string message) {
  return {FailureKind::kData, std::move(message), 0};
}

// The grid a map computes when no --step is given.
double DefaultStep(const Region& region) {
  const double span = std::max(region.east - region.west, region.north - region.south);
  const double target = span / 300;
  double best = 0.01;
  for (const double step : {0.01, 0.02, 0.025, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0})
    if (step <= target) best = step;
  return best;
}

// The region of --region, or the globe; a failure when it is malformed or too narrow to draw.
Failure ResolveRegion(const std::string& text, Region& region) {
  if (!text.empty()) {
    const RegionResult parsed = ParseRegion(text);
    if (!parsed.ok()) return DataFailure(parsed.error);
    region = parsed.region;
  }
  for (const auto& [from, fromName, to, toName] :
       {std::tuple{region.west, "west ", region.east, " to east "},
        std::tuple{region.south, "south ", region.north, " to north "}}) {
    if (to - from < kMinMapSide)
      return DataFailure("region: " + (fromName + Shortest(from)) + toName + Shortest(to) +
                         " is narrower than " + PlainDecimal(kMinMapSide) +
                         " degrees, the smallest side a map draws");
  }
  return {};
}

// "the lowest level is 10^15 intervals from 0", or too many levels: a failure; none otherwise.
Failure CheckLevelCount(const ValueRange& traced, double interval) {
  // A level is k * interval for whole k counted in doubles, which stop counting past 2^53 (and
  // reach infinity for an interval of 1e-320): such an interval is refused before the levels are
  // listed.
  const double largest = std::max(std::fabs(traced.min), std::fabs(traced.max));
  if (!(largest / interval <= kMaxLevelMultiple))
    return DataFailure("--interval " + Shortest(interval) + " is too fine for values up to " +
                       Shortest(largest) + " (a level is at most " +
                       PlainDecimal(kMaxLevelMultiple) + " intervals from 0)");
  const double count =
      std::floor(traced.max / interval + 1e-9) - std::ceil(traced.min / interval - 1e-9) + 1;
  if (count > static_cast<double>(kMaxLevels))
    return DataFailure("--interval " + Shortest(interval) + " gives " + Shortest(count) +
                       " contour levels over this map; at most " + std::to_string(kMaxLevels));
  return {};
}

// The chart's name for the elements that have one.
std::string ChartName(const ElementInfo& element) {
  if (element.name == "declination") return "isogonic chart";
  if (element.name == "inclination") return "isoclinic chart";
  if (element.name == "total_intensity") return "isodynamic chart";
  return {};
}

}  // namespace

Failure ResolveArea(const std::string& regionText, const std::string& stepText, Picture& picture) {
  if (Failure failure = ResolveRegion(regionText, picture.region)) return failure;
  const Region& region = picture.region;
  const double step = stepText.empty() ? DefaultStep(region) : ParseNumber(stepText, "step").value;
  std::string error;
  if (!FittedGridAxes(region, step, picture.axes, error) || !RegionHoldsStep(region, step, error))
    return DataFailure(error +
                       (stepText.empty() ? " (the default for this region; give --step)" : ""));
  if (picture.axes.Nodes() > kMaxMapNodes)
    return DataFailure("--step " + Shortest(step) + " gives " +
                       std::to_string(picture.axes.columns) + " x " +
                       std::to_string(picture.axes.rows) + " nodes; a map takes at most " +
                       std::to_string(kMaxMapNodes) + " (use a larger step)");
  return {};
}

Failure ResolveInterval(const std::string& text, std::optional<double>& interval) {
  interval.reset();
  if (text.empty()) return {};
  interval = ParseNumber(text, "interval").value;
  if (!(*interval > 0))
    return DataFailure("--interval " + Shortest(*interval) + " is not a positive number");
  if (*interval > kMaxInterval)
    return DataFailure("--interval " + Shortest(*interval) + " is larger than " +
                       Fixed(kMaxInterval, 0) + ", the range of no element");
  return {};
}

PictureFormat PictureFormatOf(const std::string& path) {
  const std::string extension = AsciiLowercase(std::filesystem::path(path).extension().string());
  if (extension == ".png") return PictureFormat::kPng;
  if (extension == ".pdf") return PictureFormat::kPdf;
  return PictureFormat::kNone;
}

Failure ComputePicture(const GridOptions& grid, Picture& picture, GridResult& result) {
  const GridAxes& axes = picture.axes;
  picture.values.resize(axes.Nodes());
  picture.horizontal.resize(axes.Nodes());
  const GridRowSink sink = [&](int row, const std::vector<GridNode>& nodes) {
    const std::size_t start =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(axes.columns);
    for (std::size_t column = 0; column < nodes.size(); ++column) {
      picture.values[start + column] = static_cast<float>(nodes[column].value);
      picture.horizontal[start + column] = static_cast<float>(nodes[column].horizontal_intensity);
    }
    return true;
  };
  if (ComputeGrid(axes, grid, sink, result)) return {};
  if (result.failure.kind == FailureKind::kInterrupted)
    return {FailureKind::kInterrupted, "interrupted", result.failure.signal};
  return result.failure;
}

void SubtractPicture(Picture& picture, const Picture& other, const std::string& otherModel) {
  for (std::size_t i = 0; i < picture.values.size(); ++i) {
    double difference = static_cast<double>(picture.values[i]) - other.values[i];
    if (picture.element->wraps) {
      difference = std::remainder(difference, 360.0);
      if (difference == -180) difference = 180;
    }
    picture.values[i] = static_cast<float>(difference);
  }
  picture.difference_from = otherModel;
}

std::vector<std::string> PictureWarnings(const GridResult& result) {
  std::vector<std::string> warnings;
  for (const auto* warning : {&result.validity_warning, &result.height_warning})
    if (*warning) warnings.push_back(**warning);
  return warnings;
}

Failure SetLevels(Picture& picture, std::optional<double> interval) {
  picture.contour_values = ContourValues(picture.axes, picture.values, picture.element->wraps);
  const ValueRange traced = FiniteRange(picture.contour_values);
  const ValueRange all = FiniteRange(picture.values);
  picture.min = all.min;
  picture.max = all.max;
  picture.levels.clear();
  if (traced.min <= traced.max) {
    if (!interval) interval = DefaultInterval(traced.min, traced.max);
    if (Failure failure = CheckLevelCount(traced, *interval)) return failure;
    picture.levels = ContourLevels(traced.min, traced.max, *interval);
  }
  picture.interval = interval.value_or(1);
  return {};
}

void SetTitles(Picture& picture, const FieldDefaults& defaults, const GridResult& result) {
  const ElementInfo& element = *picture.element;
  std::string title = std::string(element.label);
  if (!picture.difference_from.empty())
    title += " difference, " + result.model.name + " minus " + picture.difference_from;
  else if (const std::string chart = ChartName(element); !chart.empty())
    title += " (" + chart + ")";
  title += ", " + DateText(defaults, result.decimal_year);
  // Numbers in the titles in plain notation: an exponent's "+" would start a GMT modifier.
  std::string heightText = PlainDecimal(defaults.height) + " m above ";
  heightText += defaults.height_ref == HeightRef::kMeanSeaLevel ? "mean sea level (EGM96 geoid)"
                                                                : "the WGS 84 ellipsoid";
  picture.title = GmtText(title);
  picture.subtitle = GmtText(result.model.name) + " (epoch " + PlainDecimal(result.model.epoch) +
                     "), " + heightText + ", contours every " + PlainDecimal(picture.interval) +
                     (element.unit == "deg" ? "" : " ") + GmtUnit(element) + "; Kelvor " +
                     KELVOR_VERSION;
}

ContourSource ContourSourceOf(const Picture& picture, const FieldDefaults& defaults,
                              const GridResult& result) {
  ContourSource source;
  source.element = picture.element;
  source.interval = picture.interval;
  source.model = result.model;
  source.decimal_year = result.decimal_year;
  if (defaults.date) source.date = DateText(defaults, result.decimal_year);
  source.height = defaults.height;
  source.height_ref = defaults.height_ref;
  return source;
}

}  // namespace kelvor::cli
