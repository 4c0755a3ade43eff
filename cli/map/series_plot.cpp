#include "map/series_plot.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/library.h"
#include "map/gmt_page.h"
#include "map/gmt_session.h"
#include "map/gmt_text.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// The plot's size on the page, its colours and pens, and GMT's defaults for the page.
const std::string kSize = "-JX18c/9c";
const std::string kLineColour = "0/84/147";
const std::string kBandColour = "190/214/236";
const std::string kBoundaryPen = "-W0.8p,110/110/110,5_3:0";
constexpr std::pair<const char*, const char*> kDefaults[] = {
    {"PS_MEDIA", "40cx30c"},
    {"MAP_ORIGIN_X", "3c"},
    {"MAP_ORIGIN_Y", "4c"},
    {"FONT_TITLE", "13p,Helvetica-Bold,black"},
    {"FONT_ANNOT_PRIMARY", "9p,Helvetica,black"},
    {"FONT_LABEL", "10p,Helvetica,black"},
    {"MAP_TITLE_OFFSET", "8p"},
    {"MAP_FRAME_TYPE", "plain"},
    {"MAP_FRAME_PEN", "0.8p,black"},
    {"MAP_GRID_PEN_PRIMARY", "0.25p,200/200/200"},
    {"MAP_TICK_LENGTH_PRIMARY", "4p/2p"},
    {"PS_CHAR_ENCODING", "ISOLatin1+"}};

// How far a model's label stands from its line and from the frame, as parts of the plot's width
// and height; the part of the width a label covers beside its line; from which part of the width
// on a label goes to the left of its line.
constexpr double kLabelGap = 0.004;
constexpr double kLabelInset = 0.03;
constexpr double kLabelWidth = 0.03;
constexpr double kRightEdge = 0.95;

// The share of the values' span added above and below them.
constexpr double kPadding = 0.08;

Failure DataFailure(std::string message) {
  return {FailureKind::kData, std::move(message), 0};
}

bool Finite(double value) {
  return std::isfinite(value);
}

// The runs [begin, end) of consecutive indices below n where holds(i).
template <typename Predicate>
std::vector<std::pair<std::size_t, std::size_t>> Runs(std::size_t n, Predicate holds) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < n;) {
    if (!holds(i)) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < n && holds(i)) ++i;
    runs.emplace_back(begin, i);
  }
  return runs;
}

void AppendPoint(std::string& text, double x, double y) {
  AppendShortest(text, x);
  text += ' ';
  AppendShortest(text, y);
  text += '\n';
}

// The sigma of point i, or NaN.
double SigmaAt(const SeriesPlot& plot, std::size_t i) {
  return plot.sigma.empty() ? NAN : std::fabs(plot.sigma[i]);
}

// The lowest and highest value, with its band, of the points i where holds(i).
template <typename Predicate>
std::pair<double, double> Extent(const SeriesPlot& plot, Predicate holds) {
  double low = INFINITY, high = -INFINITY;
  for (std::size_t i = 0; i < plot.values.size(); ++i) {
    const double value = plot.values[i];
    if (!Finite(value) || !holds(i)) continue;
    const double sigma = SigmaAt(plot, i);
    const double spread = Finite(sigma) ? sigma : 0;
    low = std::min(low, value - spread);
    high = std::max(high, value + spread);
  }
  return {low, high};
}

}  // namespace

Failure CheckSeries(const SeriesPlot& plot) {
  const std::size_t n = plot.years.size();
  if (n == 0) return DataFailure("the series has no dates to plot");
  if (plot.values.size() != n || (!plot.sigma.empty() && plot.sigma.size() != n))
    return DataFailure("the series has " + std::to_string(n) + " dates but " +
                       std::to_string(plot.values.size()) + " values and " +
                       std::to_string(plot.sigma.size()) + " uncertainties");
  for (std::size_t i = 0; i < n; ++i)
    if (!Finite(plot.years[i]) || (i > 0 && !(plot.years[i] > plot.years[i - 1])))
      return DataFailure("the series' dates are not finite and increasing (at date " +
                         std::to_string(i + 1) + ")");
  if (std::none_of(plot.values.begin(), plot.values.end(), Finite))
    return DataFailure("the series has no value to plot");
  return {};
}

SeriesRange RangeOf(const SeriesPlot& plot) {
  SeriesRange range;
  range.first = plot.years.front();
  range.last = plot.years.back();
  if (range.last == range.first) {
    range.first -= 0.5;
    range.last += 0.5;
  }
  const auto [low, high] = Extent(plot, [](std::size_t) { return true; });
  const double size = std::max(std::fabs(low), std::fabs(high));
  if (high - low <= size * 1e-9) {
    // A constant: a range around it that GMT can annotate, and its line in the middle.
    const double half = size > 0 ? size * 0.05 : 1;
    range.low = low - half;
    range.high = high + half;
  } else {
    range.low = low - (high - low) * kPadding;
    range.high = high + (high - low) * kPadding;
  }
  return range;
}

namespace {

// The label of model on a line at year, placed where the series leaves it the most room.
SeriesLabel LabelAt(const SeriesPlot& plot, const SeriesRange& range, double year,
                    const std::string& model) {
  const double width = range.last - range.first;
  const double height = range.high - range.low;
  const bool right = year <= range.first + kRightEdge * width;
  // The dates the label covers beside its line, and a little of the other side.
  const double near = right ? year - kLabelGap * width : year - kLabelWidth * width;
  const double far = right ? year + kLabelWidth * width : year + kLabelGap * width;
  const auto [low, high] =
      Extent(plot, [&](std::size_t i) { return plot.years[i] >= near && plot.years[i] <= far; });
  const bool top = !(low <= high) || range.high - high >= low - range.low;
  SeriesLabel label;
  label.year = year + (right ? kLabelGap : -kLabelGap) * width;
  label.value = top ? range.high - kLabelInset * height : range.low + kLabelInset * height;
  // Written upward, a label's top is to the left of its line, its end at the top.
  label.justify = std::string(right ? "T" : "B") + (top ? "R" : "L");
  label.text = GmtLatin1Text(model);
  return label;
}

// The boundaries within the series: after its first date, up to its last.
std::vector<SeriesBoundary> Within(const SeriesPlot& plot) {
  std::vector<SeriesBoundary> within;
  for (const SeriesBoundary& boundary : plot.boundaries)
    if (boundary.year > plot.years.front() && boundary.year <= plot.years.back())
      within.push_back(boundary);
  return within;
}

}  // namespace

std::vector<SeriesLabel> ModelLabels(const SeriesPlot& plot, const SeriesRange& range) {
  std::vector<SeriesLabel> labels;
  if (!plot.first_model.empty())
    labels.push_back(LabelAt(plot, range, range.first, plot.first_model));
  for (const SeriesBoundary& boundary : Within(plot))
    labels.push_back(LabelAt(plot, range, boundary.year, boundary.model));
  std::erase_if(labels, [](const SeriesLabel& label) { return label.text.empty(); });
  return labels;
}

namespace {

// The texts of the files GMT draws from, each a multiple-segment table ("" when it has nothing):
// the series' line, its single points, the band of its uncertainty (polygons) with the error bars
// of single points, the boundaries, the models' labels and the legend (of the band and the
// boundaries, those the plot shows).
struct SeriesFiles {
  std::string line, points, band, bars, boundaries, labels, legend;
  int legendEntries = 0;
};

// The legend's entries side by side, each this wide.
constexpr double kLegendEntryWidth = 4.6;

void AddLegend(SeriesFiles& files) {
  const bool band = !files.band.empty() || !files.bars.empty();
  const bool boundaries = !files.boundaries.empty();
  files.legendEntries = int{band} + int{boundaries};
  if (files.legendEntries == 0) return;
  files.legend = "N " + std::to_string(files.legendEntries) + "\n";
  if (boundaries)
    files.legend += "S 0.45c - 0.8c - " + kBoundaryPen.substr(2) + " 1c Change of model\n";
  if (band) files.legend += "S 0.45c s 0.35c " + kBandColour + " - 1c One-sigma uncertainty\n";
}

void AddLines(const SeriesPlot& plot, SeriesFiles& files) {
  const auto& x = plot.years;
  const auto& y = plot.values;
  for (const auto& [begin, end] : Runs(x.size(), [&](std::size_t i) { return Finite(y[i]); })) {
    std::string& file = end - begin > 1 ? files.line : files.points;
    if (end - begin > 1) file += ">\n";
    for (std::size_t i = begin; i < end; ++i) AppendPoint(file, x[i], y[i]);
  }
  const auto banded = [&](std::size_t i) { return Finite(y[i]) && Finite(SigmaAt(plot, i)); };
  for (const auto& [begin, end] : Runs(x.size(), banded)) {
    std::string& file = end - begin > 1 ? files.band : files.bars;
    file += ">\n";
    for (std::size_t i = begin; i < end; ++i) AppendPoint(file, x[i], y[i] + SigmaAt(plot, i));
    for (std::size_t i = end; i-- > begin;) AppendPoint(file, x[i], y[i] - SigmaAt(plot, i));
  }
}

SeriesFiles FilesOf(const SeriesPlot& plot, const SeriesRange& range) {
  SeriesFiles files;
  AddLines(plot, files);
  for (const SeriesBoundary& boundary : Within(plot)) {
    files.boundaries += ">\n";
    AppendPoint(files.boundaries, boundary.year, range.low);
    AppendPoint(files.boundaries, boundary.year, range.high);
  }
  for (const SeriesLabel& label : ModelLabels(plot, range)) {
    AppendShortest(files.labels, label.year);
    files.labels += ' ';
    AppendShortest(files.labels, label.value);
    files.labels += ' ' + label.justify + ' ' + label.text + '\n';
  }
  AddLegend(files);
  return files;
}

// Runs module on the file name of the page when text has something to draw.
bool DrawFile(GmtPage& page, const char* module, const std::string& name, const std::string& text,
              std::vector<std::string> args) {
  if (text.empty()) return true;
  args.insert(args.begin(), page.Path(name));
  return page.Write(name, text) && page.Layer(module, -1, std::move(args));
}

// The frame with its grid lines and titles first, the band, the boundaries and the series over
// them, the labels on top; a last empty layer ends the page.
bool DrawLayers(GmtPage& page, const SeriesPlot& plot, const SeriesFiles& files) {
  std::string frame = "-BWSne";
  if (const std::string title = GmtLatin1Text(plot.title); !title.empty()) frame += "+t" + title;
  return page.Layer("psbasemap", -1,
                    {"-Bxafg+lYear", "-Byafg+l" + GmtLatin1Text(plot.axis_label), frame}) &&
         DrawFile(page, "psxy", "band.txt", files.band, {"-G" + kBandColour}) &&
         DrawFile(page, "psxy", "bars.txt", files.bars, {"-W2p," + kBandColour}) &&
         DrawFile(page, "psxy", "boundaries.txt", files.boundaries, {kBoundaryPen}) &&
         DrawFile(page, "psxy", "line.txt", files.line, {"-W1.2p," + kLineColour}) &&
         DrawFile(page, "psxy", "points.txt", files.points, {"-Sc0.16c", "-G" + kLineColour}) &&
         DrawFile(page, "pstext", "labels.txt", files.labels,
                  {"-F+f8p,Helvetica,60/60/60+a90+j", "-Gwhite@25", "-C1p/1p"}) &&
         DrawFile(page, "pslegend", "legend.txt", files.legend,
                  {"-DJBC+jTC+o0/1.3c+w" + Centimetres(kLegendEntryWidth * files.legendEntries),
                   "--FONT_ANNOT_PRIMARY=8p"}) &&
         page.Layer("psxy", -1, {"-T"}, true);
}

}  // namespace

Failure DrawSeriesPlot(const SeriesPlot& plot, const std::string& directory,
                       std::string& pictureFile, const std::atomic<int>& cancel) {
  if (Failure failure = CheckSeries(plot)) return failure;
  std::string error;
  GmtSession session(directory, error);
  if (!session.Open()) return {FailureKind::kOutputWrite, error, 0};
  for (const auto& [key, value] : kDefaults) session.SetDefault(key, value);
  const SeriesRange range = RangeOf(plot);
  const std::string region = "-R" + PlainDecimal(range.first) + "/" + PlainDecimal(range.last) +
                             "/" + PlainDecimal(range.low) + "/" + PlainDecimal(range.high);
  GmtPage page(session, directory, {region, kSize}, cancel);
  const bool drawn =
      DrawLayers(page, plot, FilesOf(plot, range)) && page.Convert(plot.format, pictureFile);
  return page.Outcome(drawn);
}

}  // namespace kelvor::cli
