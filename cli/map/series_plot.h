// The drawing of a time series with GMT: one field element at one place against the date, with
// its uncertainty as a shaded band and the dates where the model changes marked.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/failure.h"
#include "map/picture.h"

namespace kelvor::cli {

// The model that starts at year (a decimal year).
struct SeriesBoundary {
  double year = 0;
  std::string model;
};

// What a series plot shows. Texts are UTF-8; letters GMT's fonts lack (beyond Latin-1) are left
// out.
struct SeriesPlot {
  std::string title;                       // "Declination at 51.4779° N, 0.0015° W"
  std::string axis_label;                  // the value axis: "Declination (°)"
  std::vector<double> years;               // decimal years, increasing
  std::vector<double> values;              // one per year; NaN where there is none (a gap)
  std::vector<double> sigma;               // empty, or one-sigma per year (NaN where none)
  std::string first_model;                 // the model of the first date
  std::vector<SeriesBoundary> boundaries;  // the later models, in order of their years
  PictureFormat format = PictureFormat::kPng;
};

// The area the plot shows: the dates (half a year either side of a single one) and the values
// with their bands, padded; a constant series gets a range around its value.
struct SeriesRange {
  double first = 0, last = 0;  // decimal years
  double low = 0, high = 0;
};

// A kData failure when the series cannot be drawn: no dates, values or sigma not one per date,
// dates that are not finite and increasing, or no finite value.
Failure CheckSeries(const SeriesPlot& plot);

// The range of a series that CheckSeries accepts.
SeriesRange RangeOf(const SeriesPlot& plot);

// A model's name along its boundary line (the first model's along the left edge), written upward:
// at the top of the plot unless the series comes nearer the top than the bottom there, to the
// right of the line except at the right edge. justify is GMT's (TR: the label hangs from the top
// to the right of its line).
struct SeriesLabel {
  double year = 0, value = 0;  // where it is anchored
  std::string justify;
  std::string text;  // GMT text
};
std::vector<SeriesLabel> ModelLabels(const SeriesPlot& plot, const SeriesRange& range);

// Draws plot as a PNG or PDF with GMT's files in directory (private to this plot, see
// PrivateDirectory) and sets pictureFile to the picture it made there. A series CheckSeries
// refuses is a kData failure; GMT stops between its modules once cancel holds a signal
// (kInterrupted); other failures (GMT missing or failing, a file that cannot be written) are
// kOutputWrite, the message saying what failed.
Failure DrawSeriesPlot(const SeriesPlot& plot, const std::string& directory,
                       std::string& pictureFile, const std::atomic<int>& cancel);

}  // namespace kelvor::cli
