// The batch's line handling without models or threads: which first line is a header and what
// its columns are, and one row's cells read into the values they name (or the message for the
// cell that is wrong).
#include <gtest/gtest.h>

#include "core/batch_input.h"
#include "core/clock.h"
#include "core/library.h"
#include "text/csv.h"

namespace kelvor::cli {
namespace {

TEST(ReadBatchHeader, tells_a_header_from_a_row_and_reads_its_columns) {
  struct Case {
    const char* line;
    FirstLine want;
    BatchColumns columns;  // for kHeader
    const char* error;     // for kBadHeader
  };
  const BatchColumns fixed;
  const Case kCases[] = {
      {"10,20", FirstLine::kData, fixed, ""},
      {"-33.9,18.4,100,2013-01-01", FirstLine::kData, fixed, ""},
      // A line that does not split is a row, refused as one.
      {"10,\"20", FirstLine::kData, fixed, ""},
      {"lat,lon", FirstLine::kHeader, {0, 1, -1, -1, 2, 2, true}, ""},
      {"Date, LONGITUDE ,lat,alt", FirstLine::kHeader, {2, 1, 3, 0, 3, 4, true}, ""},
      {"height,lat,lon,decimal_year", FirstLine::kHeader, {1, 2, 0, 3, 3, 4, true}, ""},
      {"lng,latitude,h,year", FirstLine::kHeader, {1, 0, 2, 3, 2, 4, true}, ""},
      {"lat,lon,foo", FirstLine::kBadHeader, fixed,
       "header column \"foo\" is not one of lat, lon, height, date (or latitude, longitude, "
       "altitude, decimal_year)"},
      {"lat,lon,LAT", FirstLine::kBadHeader, fixed, "header names the column \"LAT\" twice"},
      {"lat,height", FirstLine::kBadHeader, fixed, "header has no lat or no lon column"},
      // A header that begins with a column of its own is still a header, refused for it.
      {"name,lat,lon", FirstLine::kBadHeader, fixed,
       "header column \"name\" is not one of lat, lon, height, date (or latitude, longitude, "
       "altitude, decimal_year)"},
      {" id , Latitude,Longitude", FirstLine::kBadHeader, fixed,
       "header column \"id\" is not one of lat, lon, height, date (or latitude, longitude, "
       "altitude, decimal_year)"},
      // Text without any column name stays a row (refused as one).
      {"name,x,y", FirstLine::kData, fixed, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    BatchColumns columns;
    std::string error;
    EXPECT_EQ(ReadBatchHeader(c.line, columns, error), c.want);
    EXPECT_EQ(error, c.error);
    const BatchColumns& want = c.want == FirstLine::kHeader ? c.columns : fixed;
    EXPECT_EQ(columns.latitude, want.latitude);
    EXPECT_EQ(columns.longitude, want.longitude);
    EXPECT_EQ(columns.height, want.height);
    EXPECT_EQ(columns.date, want.date);
    EXPECT_EQ(columns.min_cells, want.min_cells);
    EXPECT_EQ(columns.max_cells, want.max_cells);
    EXPECT_EQ(columns.header, want.header);
  }
}

TEST(ReadBatchRow, reads_the_cells_in_the_columns_order_and_leaves_empty_ones_to_the_defaults) {
  const BatchColumns fixed;
  BatchColumns named;  // "date,lon,lat,alt"
  std::string error;
  ASSERT_EQ(ReadBatchHeader("date,lon,lat,alt", named, error), FirstLine::kHeader);
  struct Case {
    const char* line;
    const BatchColumns* columns;
    BatchRow want;
    bool plain;  // lat and lon are plain decimals, their digits kept
  };
  // The cells' texts are left out of want (checked against the values read).
  const auto point = [](double lat, double lon, std::optional<double> height,
                        std::optional<Day> day, std::optional<double> year) {
    BatchRow row;
    row.latitude = lat;
    row.longitude = lon;
    row.height = height;
    row.date = day;
    row.decimal_year = year;
    return row;
  };
  const Case kCases[] = {
      {"10,20", &fixed, point(10, 20, {}, {}, {}), true},
      {" -33.9 , 18.4 ,1500", &fixed, point(-33.9, 18.4, 1500, {}, {}), true},
      {"\t-33.9\t,\v18.4\f, 1500 \r", &fixed, point(-33.9, 18.4, 1500, {}, {}), true},
      {"10,20,,2013-07-04", &fixed, point(10, 20, {}, Day{2013, 7, 4}, {}), true},
      {"10,20,0,2011.25", &fixed, point(10, 20, 0, {}, 2011.25), true},
      {"\"33d54m0s S\",\"18 24 E\",\" 5 \",\" 2012 \"", &fixed,
       point(-(33 + 54.0 / 60), 18.4, 5, {}, 2012), false},
      {"2013-01-01,18.4,-33.9,100", &named, point(-33.9, 18.4, 100, Day{2013, 1, 1}, {}), true},
      {",18.4,-33.9", &named, point(-33.9, 18.4, {}, {}, {}), true},
      {"33.9S,18.4", &fixed, point(-33.9, 18.4, {}, {}, {}), false},
      // Longer than one 16-byte block of the scan: commas in the first block, the second and
      // the tail; a quote only after the first block; fractions of eight digits and more.
      {"-45.123456789012,170.12345678,1234.5678901", &fixed,
       point(-45.123456789012, 170.12345678, 1234.5678901, {}, {}), true},
      {"10.5,20.25,1500.125,\"2012-06-01\"", &fixed,
       point(10.5, 20.25, 1500.125, Day{2012, 6, 1}, {}), true},
  };
  std::vector<std::string> cells;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    BatchRow row;
    ASSERT_TRUE(ReadBatchRow(c.line, *c.columns, cells, row, error)) << error;
    EXPECT_DOUBLE_EQ(row.latitude, c.want.latitude);
    EXPECT_DOUBLE_EQ(row.longitude, c.want.longitude);
    EXPECT_EQ(row.height, c.want.height);
    EXPECT_EQ(row.date.has_value(), c.want.date.has_value());
    if (row.date && c.want.date) {
      EXPECT_EQ(row.date->year, c.want.date->year);
      EXPECT_EQ(row.date->month, c.want.date->month);
      EXPECT_EQ(row.date->day, c.want.date->day);
    }
    EXPECT_EQ(row.decimal_year, c.want.decimal_year);
    // The kept digits are those of the values read.
    EXPECT_EQ(row.latitude_text.whole != 0, c.plain);
    EXPECT_EQ(row.longitude_text.whole != 0, c.plain);
    if (c.plain) {
      EXPECT_EQ(DecimalTextValue(row.latitude_text), row.latitude);
      EXPECT_EQ(DecimalTextValue(row.longitude_text), row.longitude);
    }
    if (row.height_text.whole != 0) {
      EXPECT_EQ(DecimalTextValue(row.height_text), row.height);
    }
  }
}

TEST(ReadBatchRow, names_the_first_cell_that_is_wrong) {
  const BatchColumns fixed;
  BatchColumns named;
  std::string error;
  // With lat and lon first, this layout accepts 2 to 4 cells, the numbers its messages quote.
  ASSERT_EQ(ReadBatchHeader("lat,lon,height,date", named, error), FirstLine::kHeader);
  struct Case {
    const char* line;
    const BatchColumns* columns;
    const char* error;
  };
  // The cell count is judged before the contents, and cells from left to right, so "abc,def" names
  // only the latitude. An empty line counts as one empty cell. Text shaped like a date is refused
  // as a date, as 2023-02-29 is, while "20x2" is refused as a decimal year.
  const Case kCases[] = {
      {"10", &fixed, "has 1 cells; expected lat,lon[,height][,date]"},
      {"10,20,0,2012,5", &fixed, "has 5 cells; expected lat,lon[,height][,date]"},
      {"10", &named, "has 1 cells; the header has 4, and lat and lon need the first 2"},
      {"10,20,0,2012,5", &named, "has 5 cells; the header has 4"},
      {"", &fixed, "has 1 cells; expected lat,lon[,height][,date]"},
      {"10,20,,,,,,,,", &fixed, "has 10 cells; expected lat,lon[,height][,date]"},
      {"10,20,0,2012,\"5\"", &fixed, "has 5 cells; expected lat,lon[,height][,date]"},
      {"10,\"20", &fixed, "a quoted cell is not closed"},
      {"abc,def", &fixed, "latitude \"abc\" is not a number or a degree-minute-second angle"},
      {"10,def", &fixed, "longitude \"def\" is not a number or a degree-minute-second angle"},
      {"10,20,high", &fixed, "height \"high\" is not a finite number"},
      {"10,20,0,2023-02-29", &fixed, "date 2023-02-29 does not exist: that month has 28 days"},
      {"10,20,0,20x2", &fixed, "decimal year \"20x2\" is not a finite number"},
      {"10.000000000001,20.000000000001,0,2012,5", &fixed,
       "has 5 cells; expected lat,lon[,height][,date]"},
      {"10,20,1.1234567x9", &fixed, "height \"1.1234567x9\" is not a finite number"},
      // The characters just past '9' and just before '0', within eight fraction digits.
      {"10,20,1.1234567:9", &fixed, "height \"1.1234567:9\" is not a finite number"},
      {"10,20,1.12/456789", &fixed, "height \"1.12/456789\" is not a finite number"},
  };
  std::vector<std::string> cells;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    BatchRow row;
    // Clearing keeps the previous case's message from passing for this one's.
    error.clear();
    EXPECT_FALSE(ReadBatchRow(c.line, *c.columns, cells, row, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CsvLineText, drops_the_byte_order_mark_of_the_first_line_only) {
  EXPECT_EQ(CsvLineText("\xEF\xBB\xBFlat,lon", 1), "lat,lon");
  EXPECT_EQ(CsvLineText("lat,lon", 1), "lat,lon");
  EXPECT_EQ(CsvLineText("\xEF\xBB\xBF"
                        "10,20",
                        2),
            "\xEF\xBB\xBF"
            "10,20");
  // Only the whole three-byte mark is removed; its first two bytes alone are kept.
  EXPECT_EQ(CsvLineText("\xEF\xBB", 1), "\xEF\xBB");
}

}  // namespace
}  // namespace kelvor::cli
