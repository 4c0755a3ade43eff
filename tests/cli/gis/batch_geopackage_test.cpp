// `batch -o points.gpkg`: the CSV's rows as a GeoPackage point layer, every column a typed field
// holding the CSV's value exactly, written in transactions, with where the points come from in
// the metadata tables; and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "gis/points.h"
#include "text/csv.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

// Points with every kind of cell: a longitude past 180 (the Point takes it into [-180, 180]), a
// point near the pole (rates without a value, a warning), a height and a date of their own.
constexpr const char* kPoints =
    "lat,lon,height,date\n"
    "45,7,0,2026-01-01\n"
    "89.9,190,0,2026-01-01\n"
    "-45.25,170.5,1000,2026-03-01\n";

TEST(BatchGeoPackage, holds_every_column_of_the_csv_as_a_typed_field_with_its_value) {
  TempDir dir;
  test::WriteFile(dir / "points.csv", kPoints);
  const auto csv = RunCli({"batch", dir / "points.csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto r = RunCli({"batch", dir / "points.csv", "-o", dir / "points.gpkg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("compass unreliable"), std::string::npos);  // warnings as for CSV

  std::istringstream lines(csv.out);
  std::string line, error;
  std::vector<std::string> keys, cells;
  ASSERT_TRUE(std::getline(lines, line));
  ASSERT_TRUE(text::SplitCsvLine(line, keys, error));

  const auto dataset = test::OpenForReading(dir / "points.gpkg", GDAL_OF_VECTOR);
  ASSERT_TRUE(dataset);
  OGRLayerH layer = GDALDatasetGetLayerByName(dataset.get(), "points");
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(test::IsWgs84(OGR_L_GetSpatialRef(layer)));
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  ASSERT_EQ(OGR_FD_GetFieldCount(definition), static_cast<int>(keys.size()));
  for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
    OGRFieldDefnH field = OGR_FD_GetFieldDefn(definition, i);
    EXPECT_EQ(OGR_Fld_GetNameRef(field), keys[i]);
    EXPECT_EQ(OGR_Fld_GetType(field), IsTextColumn(keys[i]) ? OFTString : OFTReal) << keys[i];
  }
  EXPECT_FALSE(IsTextColumn("declination"));
  EXPECT_TRUE(IsTextColumn("model"));

  OGR_L_ResetReading(layer);
  int rows = 0, nulls = 0;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(text::SplitCsvLine(line, cells, error));
    OGRFeatureH feature = OGR_L_GetNextFeature(layer);
    ASSERT_NE(feature, nullptr);
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
      SCOPED_TRACE(keys[i] + " of row " + std::to_string(rows + 1));
      if (cells[i].empty()) {
        EXPECT_FALSE(OGR_F_IsFieldSetAndNotNull(feature, i));
        ++nulls;
      } else if (IsTextColumn(keys[i])) {
        EXPECT_EQ(OGR_F_GetFieldAsString(feature, i), cells[i]);
      } else {
        double expected = 0;
        std::from_chars(cells[i].data(), cells[i].data() + cells[i].size(), expected);
        EXPECT_EQ(OGR_F_GetFieldAsDouble(feature, i), expected);  // bit for bit
      }
    }
    OGRGeometryH point = OGR_F_GetGeometryRef(feature);
    const double lon = std::stod(cells[1]);
    EXPECT_EQ(OGR_G_GetX(point, 0), lon > 180 ? lon - 360 : lon);
    EXPECT_EQ(OGR_G_GetY(point, 0), std::stod(cells[0]));
    OGR_F_Destroy(feature);
    ++rows;
  }
  EXPECT_EQ(rows, 3);
  EXPECT_GT(nulls, 0);  // the pole's rates

  // Where the points come from, as the layer's metadata (gpkg_metadata) and its title.
  EXPECT_EQ(test::Item(layer, "input"), dir / "points.csv");
  EXPECT_EQ(test::Item(layer, "kelvor_version").empty(), false);
  EXPECT_NE(test::Item(layer, "model").find("auto"), std::string::npos);
  EXPECT_EQ(test::Item(layer, "IDENTIFIER"), "Kelvor points: " + dir / "points.csv");
  EXPECT_NE(test::Item(layer, "DESCRIPTION").find("height_ref: msl"), std::string::npos);
}

TEST(BatchGeoPackage, writes_every_row_across_its_transactions) {
  // Two and a half transactions' rows; the last row must be the last point.
  TempDir dir;
  const std::size_t count = 2 * kPointTransactionRows + kPointTransactionRows / 2;
  std::ostringstream input;
  input << "lat,lon\n";
  for (std::size_t i = 0; i < count; ++i)
    input << static_cast<int>(i % 170) - 85 << "," << i % 360 << "\n";
  const auto r = RunCli({"batch", "--date", "2026-01-01", "-o", dir / "many.gpkg"}, input.str());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto dataset = test::OpenForReading(dir / "many.gpkg", GDAL_OF_VECTOR);
  ASSERT_TRUE(dataset);
  OGRLayerH layer = GDALDatasetGetLayerByName(dataset.get(), "points");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(OGR_L_GetFeatureCount(layer, 1), static_cast<GIntBig>(count));
  OGRFeatureH last = OGR_L_GetFeature(layer, static_cast<GIntBig>(count));  // fids from 1
  ASSERT_NE(last, nullptr);
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  EXPECT_EQ(OGR_F_GetFieldAsDouble(last, OGR_FD_GetFieldIndex(definition, "latitude")),
            static_cast<double>((count - 1) % 170) - 85);
  EXPECT_EQ(OGR_F_GetFieldAsDouble(last, OGR_FD_GetFieldIndex(definition, "longitude")),
            static_cast<double>((count - 1) % 360));
  OGR_F_Destroy(last);
}

TEST(BatchGeoPackage, refuses_what_it_cannot_write_and_leaves_nothing) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.gpkg").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--format", "json", "batch", "-o", dir / "a.gpkg"}, "45,7\n", 2, "disagree"},
      {{"batch", "-o", dir / "pipe.gpkg"}, "45,7\n", 1, "a GeoPackage needs a regular file"},
      // A bad line stops the batch: no file of the rows before it.
      {{"batch", "-o", dir / "a.gpkg"}, "45,7\n46,8\nnorth,east\n", 1, "line 3"},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir / ""))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"pipe.gpkg"});
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
