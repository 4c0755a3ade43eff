// The batch core in memory: rows equal the single-point results, input order under many threads
// and chunks, headers, the first bad line in input order, --strict, cancellation and data errors.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "cli_test_support.h"
#include "core/clock.h"
#include "core/library.h"
#include "field_support.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "run/batch.h"
#include "run/fd_streams.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// The text is kept beside the result because a failed batch is checked on both: what RunBatch
// reported and what it had already written.
struct Output {
  BatchResult result;
  std::string text;
};

// Runs one batch over string streams and copies the written text whether or not the batch
// succeeded, so a caller has to check result.ok before reading the text as a complete output.
Output Batch(const std::string& input, BatchOptions options) {
  std::istringstream in(input);
  std::ostringstream out;
  Output output;
  output.result = RunBatch(in, out, options);
  output.text = out.str();
  return output;
}

// The small default chunk makes an input of more than three lines span several chunks and so go
// through the reassembly of rows. The default year 2012.5 lies inside the 2010 to 2015 validity of
// WMM-2010, so a row without a date draws no date warning when a test fixes that model.
BatchOptions Options(unsigned threads = 2, unsigned chunk = 3) {
  BatchOptions options;
  options.threads = threads;
  options.chunk_lines = chunk;
  options.defaults.decimal_year = 2012.5;
  return options;
}

// What the field command prints for one point: ComputePoint and the same formatter.
std::string FieldRow(FieldSession& models, PointInput input, std::optional<Day> date,
                     Format format) {
  FieldRecord field;
  field.input = input;
  field.date = date;
  // A calendar date replaces whatever year the point came with, which is why dated points below
  // carry a year of 0. This has to happen before Select, which picks the model by that year.
  if (date) field.input.decimal_year = DecimalYearOf(models.Calculator(), *date);
  std::string error;
  const auto* model = models.Select(field.input.decimal_year, error);
  EXPECT_NE(model, nullptr) << error;
  field.result = models.Compute(*model, field.input);
  EXPECT_TRUE(field.result.ok) << field.result.error;
  field.model = model->info;
  std::string row;
  FieldRowFormatter(format).Append(row, field);
  return row;
}

TEST(RunBatch, writes_each_row_as_the_field_result_of_its_point) {
  std::string error;
  auto calculator = test::OpenModels();
  const auto msl = HeightRef::kMeanSeaLevel;
  // Every cell form, empty cells taking the defaults (decimal year 2012.5, height 0).
  const std::string input =
      "-33.9,18.4\n"
      "33\u00b054'S,18 24 E,1500\n"
      "\"33d54m0s S\",\"18\u00b024'36\"\"E\",,2013-07-04\n"
      "80,240,100,2011.25\n"
      "0,0,,\n"
      "-90,360,-50,2014-12-31\n";
  struct Want {
    PointInput input;
    std::optional<Day> date;
  };
  // The expected angles are sums of degrees, minutes and seconds, with the minus sign for S put on
  // the whole sum: 33°54' S is -(33 + 54/60) = -33.9, not -33 + 0.9. In the third row the doubled
  // quote is CSV escaping for one seconds mark, so the longitude is 18 + 24/60 + 36/3600 = 18.41.
  // Its height cell is empty and becomes 0.
  const Want kRows[] = {
      {{-33.9, 18.4, 0, msl, 2012.5}, {}},
      {{-(33 + 54.0 / 60), 18 + 24.0 / 60, 1500, msl, 2012.5}, {}},
      {{-(33 + 54.0 / 60 + 0.0 / 3600), 18 + 24.0 / 60 + 36.0 / 3600, 0, msl, 0}, Day{2013, 7, 4}},
      {{80, 240, 100, msl, 2011.25}, {}},
      {{0, 0, 0, msl, 2012.5}, {}},
      {{-90, 360, -50, msl, 0}, Day{2014, 12, 31}},
  };
  for (const Format format : {Format::kCsv, Format::kJson}) {
    SCOPED_TRACE(format == Format::kCsv ? "csv" : "json");
    // With one line to a chunk and three threads, the six rows are computed as separate pieces of
    // work, so this also checks that they are joined again in order.
    BatchOptions options = Options(3, 1);
    options.format = format;
    const Output got = Batch(input, options);
    ASSERT_TRUE(got.result.ok) << got.result.failure.message;
    EXPECT_EQ(got.result.points, 6u);
    std::string want;
    for (const auto& row : kRows) want += FieldRow(*calculator, row.input, row.date, format);
    std::string body = got.text;
    // The CSV output opens with a header row that FieldRow does not produce, so it is cut off at
    // the first newline. JSON lines have no header and are compared whole.
    if (format == Format::kCsv) body = body.substr(body.find('\n') + 1);  // header row
    EXPECT_EQ(body, want);
  }
}

TEST(RunBatch, keeps_input_order_whatever_the_threads_and_chunks) {
  std::string input = "lat,lon,height\n";
  // Latitudes run from -89 to 89, longitudes from -180 to 359 and heights from 0 to 6000. For i =
  // 5 the row is -83,85,5000. The latitude pattern repeats after 179 rows and the longitude
  // pattern after 540, so no two of the 997 points are the same and a swapped pair of rows would
  // show in the text.
  for (int i = 0; i < 997; ++i)
    input += std::to_string(-89 + (i * 37) % 179) + "," + std::to_string((i * 53) % 540 - 180) +
             "," + std::to_string(i % 7 * 1000) + "\n";
  // The reference run: one thread, and a chunk large enough for the header and all 997 rows, so no
  // reassembly is involved.
  const Output one = Batch(input, Options(1, 1000));
  ASSERT_TRUE(one.result.ok) << one.result.failure.message;
  EXPECT_EQ(one.result.points, 997u);
  // The 997 rows plus the CSV header that the batch writes itself; the header line of the input is
  // not echoed as a row.
  EXPECT_EQ(test::Lines(one.text).size(), 998u);
  // Neither 7 nor 64 divides the number of lines, so these runs also end with a partly filled
  // chunk, while a chunk of 1 gives the most pieces to put back in order.
  for (const auto& [threads, chunk] : {std::pair{2u, 1u}, {4u, 7u}, {3u, 64u}}) {
    SCOPED_TRACE(threads);
    const Output many = Batch(input, Options(threads, chunk));
    ASSERT_TRUE(many.result.ok) << many.result.failure.message;
    EXPECT_EQ(many.text, one.text);
  }
}

TEST(RunBatch, starts_csv_with_the_keys_and_writes_json_lines_with_exactly_those_keys) {
  // The keys users rely on, as the issue lists them, independent of FieldKeys().
  const std::set<std::string> kIssueKeys = {"declination",
                                            "inclination",
                                            "total_intensity",
                                            "horizontal_intensity",
                                            "north",
                                            "east",
                                            "down",
                                            "grid_variation",
                                            "declination_rate",
                                            "inclination_rate",
                                            "total_intensity_rate",
                                            "horizontal_intensity_rate",
                                            "north_rate",
                                            "east_rate",
                                            "down_rate",
                                            "grid_variation_rate",
                                            "geoid_height",
                                            "decimal_year",
                                            "latitude",
                                            "longitude",
                                            "height",
                                            "height_ref",
                                            "model",
                                            "warnings",
                                            "geomagnetic_latitude",
                                            "geomagnetic_longitude",
                                            "declination_uncertainty",
                                            "inclination_uncertainty",
                                            "total_intensity_uncertainty",
                                            "horizontal_intensity_uncertainty",
                                            "north_uncertainty",
                                            "east_uncertainty",
                                            "down_uncertainty"};
  BatchOptions options = Options();
  options.format = Format::kJson;
  options.model = test::ChoiceOf("WMM2010");  // so that 2020.5 is outside its model
  const Output json = Batch("10,20\n-60,300,0,2020.5\n", options);
  ASSERT_TRUE(json.result.ok);
  const auto lines = test::Lines(json.text);
  ASSERT_EQ(lines.size(), 2u);
  // Both rows must have the same keys, although the second one lies outside its model's dates and
  // carries a warning. Comparing sets catches a missing key as well as an extra one.
  for (const auto& line : lines) {
    const auto object = nlohmann::json::parse(line);
    std::set<std::string> keys;
    for (const auto& item : object.items()) keys.insert(item.key());
    EXPECT_EQ(keys, kIssueKeys);
    EXPECT_EQ(object["height_ref"], "msl");
    EXPECT_EQ(object["model"]["name"], "WMM-2010");
    EXPECT_EQ(object["model"]["epoch"], 2010);
  }
  // The year given as 2020.5 appears in the warning with three decimals, and the model under its
  // own name, WMM-2010, not in the form WMM2010 by which it was chosen.
  EXPECT_EQ(nlohmann::json::parse(lines[1])["warnings"][0],
            "decimal year 2020.500 is outside the validity of WMM-2010 (2010 to 2015)");

  // The CSV header has to offer the same names as the JSON objects. It is compared as a set, so
  // the order of its columns is not fixed here.
  const Output csv = Batch("10,20\n", Options());
  std::set<std::string> header;
  std::stringstream first(test::Lines(csv.text).at(0));
  for (std::string key; std::getline(first, key, ',');) header.insert(key);
  EXPECT_EQ(header, kIssueKeys);
}

TEST(RunBatch, reads_headers_in_any_column_order_and_skips_blank_lines) {
  const Output plain = Batch("-33.9,18.4,100,2013-01-01\n10,20,0,2012\n", Options());
  // One input gathers what a spreadsheet export may contain: a byte order mark before the first
  // name, names in mixed case, the alternative names LONGITUDE and alt, CRLF line ends, an empty
  // line and a line of spaces. The date column takes a calendar date in one row and a decimal year
  // in the other.
  const Output named = Batch(
      "\xEF\xBB\xBF"
      "Date,LONGITUDE,lat,alt\r\n\r\n2013-01-01,18.4,-33.9,100\r\n   \n2012,20,10,0\r\n",
      Options());
  ASSERT_TRUE(plain.result.ok) << plain.result.failure.message;
  ASSERT_TRUE(named.result.ok) << named.result.failure.message;
  EXPECT_EQ(named.text, plain.text);
  // Neither the header nor the blank lines count as points.
  EXPECT_EQ(named.result.points, 2u);
}

TEST(RunBatch, stops_at_the_first_bad_line_in_input_order_naming_it) {
  struct Case {
    std::string input;
    const char* error;
  };
  std::string longInput;
  for (int i = 1; i <= 400; ++i)
    longInput += (i == 40 || i == 300 ? "91,0" : std::to_string(i % 80) + ",0") + "\n";
  const Case kCases[] = {
      {"10,20\n10,20\n10,20\n10,20\n91,0\n10,20\n", "line 5: latitude 91 is outside [-90, 90]"},
      {longInput, "line 40: latitude 91 is outside [-90, 90]"},
      {"10,20\nabc,20\n",
       "line 2: latitude \"abc\" is not a number or a degree-minute-second "
       "angle"},
      {"10,400\n", "line 1: longitude 400 is outside [-180, 360]"},
      {"10\n", "line 1: has 1 cells; expected lat,lon[,height][,date]"},
      {"10,20,0,2012,5\n", "line 1: has 5 cells; expected lat,lon[,height][,date]"},
      {"lat,lon\n10,20,0\n", "line 2: has 3 cells; the header has 2"},
      {"10,20,high\n", "line 1: height \"high\" is not a finite number"},
      {"10,20,0,2023-02-29\n", "line 1: date 2023-02-29 does not exist: that month has 28 days"},
      {"10,20,0,20x2\n", "line 1: decimal year \"20x2\" is not a finite number"},
      {"10,20,0,0.5\n", "line 1: decimal year 0.5 is outside [1, 10000)"},
      {"10,\"20\n", "line 1: a quoted cell is not closed"},
      {"lat,lon,foo\n",
       "line 1: header column \"foo\" is not one of lat, lon, height, date (or "
       "latitude, longitude, altitude, decimal_year)"},
      {"lat,height\n", "line 1: header has no lat or no lon column"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    const Output got = Batch(c.input, Options(4, 10));
    EXPECT_FALSE(got.result.ok);
    EXPECT_EQ(got.result.failure.message, c.error);
    EXPECT_EQ(got.result.failure.kind, FailureKind::kData);
    // A signal of 0 sets a data error apart from an interrupted batch, which reports the signal's
    // number.
    EXPECT_EQ(got.result.failure.signal, 0);
  }
}

TEST(RunBatch, a_row_under_a_header_may_leave_out_its_trailing_cells) {
  // Each input against the same points given whole without a header.
  struct Case {
    const char* input;
    const char* whole;
  };
  // The full form spells out each omitted cell as an empty one, in the order lat, lon, height,
  // date. In the second case the row 100,10,20 follows its header's order and lacks a date, so it
  // equals 10,20,100 with an empty fourth cell.
  const Case kCases[] = {
      {"lat,lon,height,date\n10,20\n-33.9,18.4,100\n", "10,20,,\n-33.9,18.4,100,\n"},
      {"height,lat,lon,date\n100,10,20\n", "10,20,100,\n"},
      {"lat,lon,date\n10,20\n10,20,2013.5\n", "10,20,,\n10,20,,2013.5\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const Output got = Batch(c.input, Options());
    const Output want = Batch(c.whole, Options());
    ASSERT_TRUE(got.result.ok) << got.result.failure.message;
    ASSERT_TRUE(want.result.ok) << want.result.failure.message;
    EXPECT_EQ(got.text, want.text);
  }
  // Not lat or lon, though.
  struct Refused {
    const char* input;
    const char* error;
  };
  // How many cells may be left out depends on where lat and lon stand. When they come first, two
  // cells are enough; when lon is the last column, nothing can be dropped and the message is the
  // plain count. Cells beyond the header are refused too.
  const Refused kRefused[] = {
      {"lat,lon,height,date\n10\n",
       "line 2: has 1 cells; the header has 4, and lat and lon need the first 2"},
      {"height,date,lat,lon\n0,2012,10\n", "line 2: has 3 cells; the header has 4"},
      {"lat,lon,height\n10,20,0,2012\n", "line 2: has 4 cells; the header has 3"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.input);
    const Output got = Batch(c.input, Options());
    EXPECT_FALSE(got.result.ok);
    EXPECT_EQ(got.result.failure.message, c.error);
  }
}

TEST(RunBatch, reads_cr_only_and_mixed_line_ends) {
  const Output lf = Batch("lat,lon\n10,20\n-33.9,18.4\n5,5\n", Options());
  ASSERT_TRUE(lf.result.ok) << lf.result.failure.message;
  // The second input has no line end after its last row, which must still be read. In the third,
  // the LF before a CR ends the row and the CR then ends an empty line, which is skipped.
  for (const char* input : {"lat,lon\r10,20\r-33.9,18.4\r5,5\r", "lat,lon\r10,20\r-33.9,18.4\r5,5",
                            "lat,lon\r\n10,20\r-33.9,18.4\n\r5,5\r\n"}) {
    SCOPED_TRACE(input);
    const Output got = Batch(input, Options());
    ASSERT_TRUE(got.result.ok) << got.result.failure.message;
    EXPECT_EQ(got.text, lf.text);
  }
  // Line numbers count CR line ends too.
  const Output bad = Batch("10,20\r10,20\r\n91,0\r", Options());
  EXPECT_EQ(bad.result.failure.message, "line 3: latitude 91 is outside [-90, 90]");
}

TEST(RunBatch, stops_at_a_line_longer_than_its_limit_naming_line_and_limit) {
  BatchOptions options = Options();
  options.input_name = "in.csv";
  // One byte over the limit, the shortest line that has to be refused.
  const std::string commas(kBatchLineLimit + 1, ',');
  struct Case {
    std::string input;
    const char* error;
    std::uint64_t points;
  };
  // The points are the rows before the refused line: two in the second case, none where only a
  // header precedes it. The line of 30 million commas has no line end, so the limit has to apply
  // without waiting for one.
  const Case kCases[] = {
      {commas, "line 1 of in.csv is longer than 4096 bytes, the limit for a batch line", 0},
      {"10,20\n10,20\n" + commas + "\n10,20\n",
       "line 3 of in.csv is longer than 4096 bytes, the limit for a batch line", 2},
      {"lat,lon\n" + std::string(30'000'000, ','),
       "line 2 of in.csv is longer than 4096 bytes, the limit for a batch line", 0},
      // A bad line before it is the first bad line.
      {"91,0\n" + commas, "line 1: latitude 91 is outside [-90, 90]", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    const Output got = Batch(c.input, options);
    EXPECT_FALSE(got.result.ok);
    EXPECT_EQ(got.result.failure.message, c.error);
    EXPECT_EQ(got.result.failure.kind, FailureKind::kData);
    EXPECT_EQ(got.result.points, c.points);
  }
  // A line of exactly the limit is read (and refused for what it holds, echoed in part).
  const Output full = Batch("10,20,0," + std::string(kBatchLineLimit - 8, '7') + "\n", options);
  // The prefix 10,20,0, takes 8 bytes, leaving 4088 sevens to fill the limit of 4096 exactly. A
  // number that long overflows a double, hence "not a finite number", and the message quotes its
  // first 80 digits followed by an ellipsis.
  EXPECT_EQ(full.result.failure.message,
            "line 1: decimal year \"" + std::string(80, '7') + "\u2026\" is not a finite number");
}

TEST(RunBatch, under_strict_a_warning_is_the_error_of_its_line) {
  BatchOptions options = Options();
  options.strict = true;
  options.model = test::ChoiceOf("WMM2010");  // so that 2016 is outside its model
  const Output got = Batch("10,20,0,2012\n10,20,0,2016\n", options);
  EXPECT_FALSE(got.result.ok);
  EXPECT_EQ(got.result.failure.message,
            "line 2: decimal year 2016.000 is outside the validity of WMM-2010 (2010 to 2015), "
            "an error under --strict");
  // A line that cannot be read right after it does not come first (a worker reads the next line
  // before it computes a row): the first bad line in input order stops the batch.
  const Output ahead = Batch("10,20,0,2012\n10,20,0,2016\nnot a point\n", options);
  EXPECT_EQ(ahead.result.failure.message, got.result.failure.message);
  // The row of 2012 before the failing line still counts as a point.
  EXPECT_EQ(ahead.result.points, 1u);
  // Without --strict the warnings are counted and the first ones kept with their lines.
  options.strict = false;
  const Output lenient = Batch("10,20,0,2012\n10,20,0,2016\n10,20,0,2017\n", options);
  ASSERT_TRUE(lenient.result.ok);
  // Both 2016 and 2017 lie after the model's end in 2015, so each gives one warning and the row of
  // 2012 gives none.
  EXPECT_EQ(lenient.result.warning_count, 2u);
  ASSERT_EQ(lenient.result.first_warnings.size(), 2u);
  EXPECT_TRUE(lenient.result.first_warnings[0].starts_with("line 2: decimal year 2016.000"));
}

TEST(RunBatch, stops_when_cancelled_and_reports_the_signal) {
  // The flag holds the number of the signal, and it is set before the batch starts. That makes the
  // outcome independent of thread timing: no row may be counted.
  std::atomic<int> cancel{SIGTERM};
  BatchOptions options = Options();
  options.cancel = &cancel;
  const Output got = Batch("10,20\n10,20\n", options);
  EXPECT_FALSE(got.result.ok);
  EXPECT_EQ(got.result.failure.signal, SIGTERM);
  EXPECT_EQ(got.result.failure.kind, FailureKind::kInterrupted);
  EXPECT_EQ(got.result.failure.message, "interrupted by signal " + std::to_string(SIGTERM));
  EXPECT_EQ(got.result.points, 0u);
}

TEST(RunBatch, refuses_data_that_cannot_be_loaded_before_reading_input) {
  test::TempDir empty;
  BatchOptions options = Options();
  options.source.data_dir = empty.path().string();
  const Output got = Batch("10,20\n", options);
  EXPECT_FALSE(got.result.ok);
  // Under --model auto the rows decide the models, so the geoid grid is what every worker loads
  // before the first line.
  EXPECT_EQ(got.result.failure.message, "cannot open the geoid grid " + empty.path().string() +
                                            "/EGM9615.BIN: No such file or directory");
  EXPECT_EQ(got.result.failure.kind, FailureKind::kData);
  // Not even the CSV header is written when the data cannot be loaded, so a failed start leaves
  // the output empty.
  EXPECT_EQ(got.text, "");
}

TEST(RunBatch, reports_input_that_fails_to_read_instead_of_ending_early) {
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY);  // read() on it fails with EISDIR
  ASSERT_GE(fd, 0);
  FdInputBuffer buffer(fd);
  std::istream in(&buffer);
  std::ostringstream out;
  const BatchResult result = RunBatch(in, out, Options());
  ::close(fd);
  EXPECT_FALSE(result.ok);
  // The directory fails on its first read, so no line had been taken in, and the message says 0.
  // Without this check the batch would look like an empty input, which succeeds.
  EXPECT_EQ(result.failure.message, "the input could not be read after line 0");
  EXPECT_EQ(result.failure.kind, FailureKind::kInputRead);
  // The stream itself shows just an end of input; the cause is kept in the buffer, where it can
  // still be read after the descriptor is closed.
  EXPECT_EQ(buffer.ReadError(), EISDIR);
}

TEST(RunBatch, reports_output_that_cannot_be_written) {
  // Both rows are valid, so the failure can come from the output alone.
  std::istringstream in("10,20\n11,20\n");
  std::ostream out(nullptr);  // every write fails
  const BatchResult result = RunBatch(in, out, Options());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failure.message, "the output could not be written");
  EXPECT_EQ(result.failure.kind, FailureKind::kOutputWrite);
}

// An empty input is a success with no points, unlike one that fails to read. The single line
// expected is the CSV header, so a reader of the output still finds its columns.
TEST(RunBatch, writes_only_the_header_for_empty_input) {
  const Output got = Batch("", Options());
  ASSERT_TRUE(got.result.ok);
  EXPECT_EQ(got.result.points, 0u);
  EXPECT_EQ(test::Lines(got.text).size(), 1u);
}

}  // namespace
}  // namespace kelvor::cli
