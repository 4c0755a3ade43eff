// The drawing of a time series: which series it takes, the area it shows, where the models'
// labels go and how their text reaches GMT, and the pictures GMT makes of it (skipped in a build
// without GMT). No picture is compared pixel by pixel.
//
// KELVOR_SERIES_SAMPLE=docs/images/series-example.png ctest -R SeriesPlotSample
// redraws the README's example (the declination at Greenwich since 1900) from kelvor-cli's own
// numbers.
#include "map/series_plot.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/model_catalogue.h"
#include "map/gmt_session.h"

namespace kelvor::cli {
namespace {

using test::ReadFile;
using test::TempDir;

#define SKIP_WITHOUT_GMT() \
  if (!MapSupported()) GTEST_SKIP() << "this build has no GMT"

// A series of n dates from first, step years apart, whose values value(year) gives.
template <typename Value>
SeriesPlot Series(double first, double step, std::size_t n, Value value) {
  SeriesPlot plot;
  for (std::size_t i = 0; i < n; ++i) {
    plot.years.push_back(first + step * static_cast<double>(i));
    plot.values.push_back(value(plot.years.back()));
  }
  return plot;
}

TEST(CheckSeries, refuses_what_cannot_be_drawn_with_a_data_error) {
  const SeriesPlot good = Series(2000, 1, 3, [](double) { return 1.0; });
  EXPECT_FALSE(CheckSeries(good));
  struct Case {
    const char* what;
    SeriesPlot plot;
    const char* message;
  };
  std::vector<Case> cases = {{"no dates", {}, "the series has no dates to plot"}};
  cases.push_back(
      {"a value short", good, "the series has 3 dates but 2 values and 0 uncertainties"});
  cases.back().plot.values.pop_back();
  cases.push_back({"sigma short", good, "the series has 3 dates but 3 values and 1 uncertainties"});
  cases.back().plot.sigma = {0.1};
  cases.push_back(
      {"a date repeated", good, "the series' dates are not finite and increasing (at date 3)"});
  cases.back().plot.years[2] = cases.back().plot.years[1];
  cases.push_back(
      {"a NaN date", good, "the series' dates are not finite and increasing (at date 1)"});
  cases.back().plot.years[0] = NAN;
  cases.push_back({"no finite value", good, "the series has no value to plot"});
  cases.back().plot.values = {NAN, INFINITY, NAN};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Failure failure = CheckSeries(c.plot);
    EXPECT_EQ(failure.kind, FailureKind::kData);
    EXPECT_EQ(failure.message, c.message);
  }
}

TEST(SeriesRange, pads_the_values_and_their_band_and_never_collapses) {
  struct Case {
    const char* what;
    std::vector<double> years, values, sigma;
    SeriesRange expected;
  };
  const Case kCases[] = {
      {"padded by 8% of the span", {2000, 2010}, {0, 10}, {}, {2000, 2010, -0.8, 10.8}},
      {"the band widens it", {2000, 2010}, {0, 10}, {1, NAN}, {2000, 2010, -1.88, 10.88}},
      {"gaps are left out", {2000, 2001, 2002}, {NAN, 5, 15}, {}, {2000, 2002, 4.2, 15.8}},
      {"a constant, 5% around it", {1900, 2000}, {-20, -20}, {}, {1900, 2000, -21, -19}},
      {"a constant zero", {1900, 2000}, {0, 0}, {}, {1900, 2000, -1, 1}},
      {"a single date, a year wide", {2020}, {48000}, {}, {2019.5, 2020.5, 45600, 50400}},
      {"a single date with its band", {2020}, {3}, {0.5}, {2019.5, 2020.5, 2.42, 3.58}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SeriesPlot plot;
    plot.years = c.years;
    plot.values = c.values;
    plot.sigma = c.sigma;
    ASSERT_FALSE(CheckSeries(plot));
    const SeriesRange range = RangeOf(plot);
    EXPECT_DOUBLE_EQ(range.first, c.expected.first);
    EXPECT_DOUBLE_EQ(range.last, c.expected.last);
    EXPECT_NEAR(range.low, c.expected.low, 1e-9);
    EXPECT_NEAR(range.high, c.expected.high, 1e-9);
  }
}

// Declination rising from -15 in 1900 to +1 in 2026, as at Greenwich: low on the left, high on
// the right.
SeriesPlot Greenwich() {
  SeriesPlot plot = Series(1900, 0.5, 253, [](double year) { return -15 + (year - 1900) / 7.875; });
  plot.first_model = "IGRF14";
  plot.boundaries = {{1890, "before"},    {1900, "at the first date"}, {2010, "WMM2010"},
                     {2015, "WMM2015v2"}, {2026, "at the last date"},  {2030, "after"}};
  return plot;
}

TEST(ModelLabels, stand_beside_their_lines_clear_of_the_series) {
  const SeriesPlot plot = Greenwich();
  const SeriesRange range = RangeOf(plot);
  const std::vector<SeriesLabel> labels = ModelLabels(plot, range);
  ASSERT_EQ(labels.size(), 4u);
  const double gap = 0.004 * (range.last - range.first);
  struct Expected {
    double year;
    bool top;
    const char* justify;
    const char* text;
  };
  // The first model at the left edge, above the low series; the models of 2010 and 2015 below
  // the high one; the last date's at the right edge, to the left of its line.
  const Expected kExpected[] = {{1900 + gap, true, "TR", "IGRF14"},
                                {2010 + gap, false, "TL", "WMM2010"},
                                {2015 + gap, false, "TL", "WMM2015v2"},
                                {2026 - gap, false, "BL", "at the last date"}};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(kExpected[i].text);
    EXPECT_NEAR(labels[i].year, kExpected[i].year, 1e-9);
    EXPECT_EQ(labels[i].justify, kExpected[i].justify);
    EXPECT_EQ(labels[i].text, kExpected[i].text);
    const double inset = 0.03 * (range.high - range.low);
    EXPECT_NEAR(labels[i].value, kExpected[i].top ? range.high - inset : range.low + inset, 1e-9);
  }
}

TEST(ModelLabels, take_odd_names_as_plain_text_and_drop_empty_ones) {
  SeriesPlot plot = Series(2000, 1, 30, [](double) { return 1.0; });
  plot.first_model = "北京";  // nothing GMT's fonts can draw: no label
  plot.boundaries = {{2010, "My \"model\" + 'more' @ Zürich"}, {2020, "\n\t"}};
  const std::vector<SeriesLabel> labels = ModelLabels(plot, RangeOf(plot));
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "My \"model\" \\053 'more' \\100 Z\\374rich");
  EXPECT_EQ(labels[0].justify, "TR");  // a tie between top and bottom goes to the top
}

// ---- Pictures drawn with GMT ----

const std::string kPngMagic = "\x89PNG\r\n\x1a\n";
const std::string kPdfMagic = "%PDF-";

// Draws plot in a fresh directory: the failure, and the picture's bytes when it was drawn.
struct Drawn {
  Failure failure;
  std::string picture;
  std::string postscript;  // the page GMT drew, which holds the texts
  std::vector<std::string> files;
};
Drawn Draw(const SeriesPlot& plot, int signal = 0) {
  TempDir dir;
  std::atomic<int> cancel{signal};
  std::string file;
  Drawn drawn;
  drawn.failure = DrawSeriesPlot(plot, dir.path().string(), file, cancel);
  if (!file.empty()) drawn.picture = ReadFile(file);
  drawn.postscript = ReadFile(dir / "map.ps");
  drawn.files = dir.List();
  return drawn;
}

TEST(DrawSeriesPlot, draws_png_and_pdf_of_long_short_and_flat_series) {
  SKIP_WITHOUT_GMT();
  // 1900 to 2030 every 30 days, with a band from 2020 on.
  SeriesPlot long_ = Series(1900, 30 / 365.25, 1583, [](double y) { return std::sin(y / 9) * 20; });
  long_.sigma.assign(long_.years.size(), NAN);
  for (std::size_t i = 0; i < long_.years.size(); ++i)
    if (long_.years[i] >= 2020) long_.sigma[i] = 0.4;
  long_.first_model = "IGRF14";
  long_.boundaries = {{2010, "WMM2010"}, {2020, "WMM2020"}};
  SeriesPlot flat = Series(2000, 1, 20, [](double) { return 12.5; });
  SeriesPlot single = Series(2024.5, 1, 1, [](double) { return -3.25; });
  single.sigma = {0.4};
  SeriesPlot gaps = Series(2000, 1, 7, [](double y) { return y == 2003 ? NAN : y - 2000; });
  struct Case {
    const char* what;
    const SeriesPlot& plot;
  };
  for (const Case& c : {Case{"1583 dates", long_}, Case{"a constant", flat},
                        Case{"a single date", single}, Case{"a gap", gaps}}) {
    for (const PictureFormat format : {PictureFormat::kPng, PictureFormat::kPdf}) {
      SCOPED_TRACE(std::string(c.what) + (format == PictureFormat::kPdf ? " as PDF" : " as PNG"));
      SeriesPlot plot = c.plot;
      plot.title = "Declination at 51.4779° N";
      plot.axis_label = "Declination (°)";
      plot.format = format;
      const Drawn drawn = Draw(plot);
      ASSERT_FALSE(drawn.failure) << drawn.failure.message;
      const std::string& magic = format == PictureFormat::kPdf ? kPdfMagic : kPngMagic;
      EXPECT_EQ(drawn.picture.substr(0, magic.size()), magic);
      EXPECT_GT(drawn.picture.size(), 5000u);
    }
  }
}

// What the page says: PostScript strings in ISO Latin-1, where "\260" is the degree sign, and
// GMT's syntax in a model's name drawn as written ("\053" a plus, "\100" an at sign).
TEST(DrawSeriesPlot, texts_reach_the_page_as_written) {
  SKIP_WITHOUT_GMT();
  SeriesPlot plot = Series(2000, 0.25, 100, [](double y) { return y - 2000; });
  plot.title = "Declination at 51.4779° N, 0.0015° W";
  plot.axis_label = "Declination (°)";
  plot.first_model = "IGRF14";
  plot.boundaries = {{2010, "Zürich \"v2\" +tOops @;red; 'x'"}, {2015, "北京"}};
  const Drawn drawn = Draw(plot);
  ASSERT_FALSE(drawn.failure) << drawn.failure.message;
  EXPECT_EQ(drawn.picture.substr(0, kPngMagic.size()), kPngMagic);
  for (const std::string text :
       {"(Declination at 51.4779\\260 N, 0.0015\\260 W)", "(Declination \\(\\260\\))", "(IGRF14)",
        "(Z\\374rich \"v2\" \\053tOops \\100;red; 'x')"})
    EXPECT_NE(drawn.postscript.find(text), std::string::npos) << text;
  // No UTF-8 left, which would draw as "Â°".
  EXPECT_EQ(drawn.postscript.find("\\302"), std::string::npos);
  EXPECT_EQ(drawn.postscript.find('\xc2'), std::string::npos);
}

TEST(DrawSeriesPlot, stops_on_a_signal_and_refuses_bad_series_before_gmt) {
  const SeriesPlot plot = Series(2000, 1, 10, [](double y) { return y; });
  const Drawn bad = Draw(SeriesPlot{});
  EXPECT_EQ(bad.failure.kind, FailureKind::kData);
  EXPECT_TRUE(bad.files.empty());
  if (!MapSupported()) {
    const Drawn none = Draw(plot);
    EXPECT_EQ(none.failure.kind, FailureKind::kOutputWrite);
    EXPECT_EQ(none.failure.message, kNoMapSupport);
    return;
  }
  const Drawn stopped = Draw(plot, SIGINT);
  EXPECT_EQ(stopped.failure.kind, FailureKind::kInterrupted);
  EXPECT_EQ(stopped.failure.signal, SIGINT);
  EXPECT_TRUE(stopped.picture.empty());
  EXPECT_EQ(std::count(stopped.files.begin(), stopped.files.end(), "map.png"), 0);
}

// The declination at Greenwich from 1900.0 to 2026 every 30 days, as `series` computes it: IGRF-14
// before 2010, then each WMM of its dates, the uncertainty where the model has one.
SeriesPlot GreenwichSince1900() {
  CatalogueChoice choice;
  std::string error;
  EXPECT_TRUE(ParseCatalogueChoice("auto", "", choice, error)) << error;
  ModelCatalogue catalogue(test::kModelsDir + "/..", choice);
  SeriesPlot plot;
  plot.title = "Declination at 51.4779° N, 0.0015° W";
  plot.axis_label = "Declination (°)";
  for (double year = 1900; year <= 2026; year += 30 / 365.25) {
    const ModelCatalogue::Selection* model = catalogue.Select(year, error);
    if (model == nullptr) {
      ADD_FAILURE() << error;
      break;
    }
    const fieldmodel::FieldValues field = model->evaluator->Evaluate(51.4779, -0.0015, 0);
    if (plot.years.empty())
      plot.first_model = model->name;
    else if (model->name !=
             (plot.boundaries.empty() ? plot.first_model : plot.boundaries.back().model))
      plot.boundaries.push_back({year, model->name});
    plot.years.push_back(year);
    plot.values.push_back(field.declination);
    plot.sigma.push_back(
        model->error_model ? UncertaintyAt(*model->error_model, field.h).declination : NAN);
  }
  return plot;
}

// The README's example; KELVOR_SERIES_SAMPLE names the file it is copied to.
TEST(SeriesPlotSample, greenwich_since_1900) {
  SKIP_WITHOUT_GMT();
  const SeriesPlot plot = GreenwichSince1900();
  ASSERT_EQ(plot.boundaries.size(), 4u);
  EXPECT_EQ(plot.first_model, "IGRF14");
  EXPECT_EQ(plot.boundaries[0].model, "WMM2010");
  EXPECT_EQ(plot.boundaries[3].model, "WMM2025");
  const Drawn drawn = Draw(plot);
  ASSERT_FALSE(drawn.failure) << drawn.failure.message;
  ASSERT_EQ(drawn.picture.substr(0, kPngMagic.size()), kPngMagic);
  if (const char* sample = std::getenv("KELVOR_SERIES_SAMPLE"))
    std::ofstream(sample, std::ios::binary) << drawn.picture;
}

}  // namespace
}  // namespace kelvor::cli
