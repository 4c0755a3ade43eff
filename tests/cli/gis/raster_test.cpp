// Grids as GeoTIFF and NetCDF, read back with GDAL: the georeferencing, every node's value to the
// last bit (or the float nearest it), the no-data value, each band's name, unit and long name,
// the provenance, and a file that appears only when committed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/elements.h"
#include "gis/raster.h"
#include "kelvor_version.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::Item;
using test::OpenForReading;
using test::TempDir;

// A global grid of 120 by 90 degrees: columns at -180, -60, 60, 180; rows at 90, 0, -90.
constexpr int kColumns = 4;
constexpr int kRows = 3;
constexpr int kBands = 2;

Provenance TestProvenance() {
  Provenance provenance;
  provenance.model = {"WMM2025", 2025, 2030};
  provenance.decimal_year = 2026.1616438356165;
  provenance.date = "2026-03-01";
  provenance.height = 1500;
  return provenance;
}

RasterLayout TestSpec() {
  RasterLayout layout;
  layout.columns = kColumns;
  layout.rows = kRows;
  layout.west = -180;
  layout.north = 90;
  layout.lon_step = 120;
  layout.lat_step = 90;
  layout.bands = {BandOf(*FindElement("declination")), BandOf(*FindElement("total_intensity"))};
  layout.metadata = ProvenanceItems(TestProvenance());
  return layout;
}

// A grid of two bands, declination and inclination, columns by rows from 0 E and `north`, at
// `step` degrees both ways.
RasterLayout TwoBandLayout(int columns, int rows, double north, double step) {
  RasterLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  layout.west = 0;
  layout.north = north;
  layout.lon_step = layout.lat_step = step;
  layout.bands = {BandOf(*FindElement("declination")), BandOf(*FindElement("inclination"))};
  return layout;
}

// Values no decimal text holds exactly, and NaN (no data) at one node of the first band.
double NodeValue(int band, int row, int column) {
  if (band == 0 && row == 1 && column == 2) return kRasterNoData;
  return 0.1 * row + 0.01 * column + 1000.0 * band + 1.0 / 3;
}

// Rows [first, first + count) laid out node by node, as the writer takes them.
std::vector<double> Block(int first, int count) {
  std::vector<double> values;
  for (int r = first; r < first + count; ++r)
    for (int c = 0; c < kColumns; ++c)
      for (int b = 0; b < kBands; ++b) values.push_back(NodeValue(b, r, c));
  return values;
}

// Writes the test grid as a grid computation hands it out: the first row in two pieces, then
// the others in a block.
void WriteGrid(RasterWriter& writer) {
  std::string error;
  const std::vector<double> first = Block(0, 1);
  ASSERT_TRUE(writer.WritePiece(0, 0, 3, first.data(), error)) << error;
  ASSERT_TRUE(writer.WritePiece(0, 3, 1, first.data() + 3 * kBands, error)) << error;
  ASSERT_TRUE(writer.WriteRows(1, 2, Block(1, 2).data(), error)) << error;
}

// The dataset holding band b (1...): a GeoTIFF's bands are one dataset's; NetCDF's are
// variables named by their elements' keys, each a subdataset of one band.
test::OpenDataset OpenBand(RasterFormat format, const std::string& path, int band, int& index) {
  index = format == RasterFormat::kGeoTiff ? band : 1;
  const std::string name =
      format == RasterFormat::kGeoTiff
          ? path
          : "NETCDF:\"" + path + "\":" + TestSpec().bands[static_cast<std::size_t>(band - 1)].name;
  return OpenForReading(name, GDAL_OF_RASTER);
}

void CheckBand(RasterFormat format, const std::string& path, int b,
               RasterType type = RasterType::kFloat64) {
  SCOPED_TRACE("band " + std::to_string(b + 1));
  int index = 0;
  const auto dataset = OpenBand(format, path, b + 1, index);
  ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
  ASSERT_EQ(GDALGetRasterXSize(dataset.get()), kColumns);
  ASSERT_EQ(GDALGetRasterYSize(dataset.get()), kRows);
  double transform[6];
  ASSERT_EQ(GDALGetGeoTransform(dataset.get(), transform), CE_None);
  // Nodes at pixel centres: the grid reaches half a step beyond +-180 and +-90.
  EXPECT_EQ(std::vector<double>(transform, transform + 6),
            (std::vector<double>{-240, 120, 0, 135, 0, -90}));
  EXPECT_TRUE(test::IsWgs84(GDALGetSpatialRef(dataset.get())));
  GDALRasterBandH band = GDALGetRasterBand(dataset.get(), index);
  EXPECT_EQ(GDALGetRasterDataType(band), type == RasterType::kFloat32 ? GDT_Float32 : GDT_Float64);
  EXPECT_STREQ(GDALGetRasterUnitType(band), b == 0 ? "degree" : "nT");
  EXPECT_EQ(Item(band, "long_name"), b == 0 ? "Declination" : "Total intensity");
  int hasNoData = 0;
  EXPECT_TRUE(std::isnan(GDALGetRasterNoDataValue(band, &hasNoData)));
  EXPECT_TRUE(hasNoData);
  std::vector<double> values(kColumns * kRows);
  ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, kColumns, kRows, values.data(), kColumns, kRows,
                         GDT_Float64, 0, 0),
            CE_None);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      // A Float32 band holds the float nearest each value.
      const double value = NodeValue(b, r, c);
      const double expected =
          type == RasterType::kFloat32 ? static_cast<double>(static_cast<float>(value)) : value;
      const double read = values[r * kColumns + c];
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(read)) << r << "," << c;
      else
        EXPECT_EQ(read, expected) << r << "," << c;  // to the last bit
    }
}

class RasterFile : public ::testing::TestWithParam<RasterFormat> {};

TEST_P(RasterFile, holds_the_grid_its_georeferencing_and_its_provenance) {
  const RasterFormat format = GetParam();
  TempDir dir;
  const std::string path = dir / (format == RasterFormat::kGeoTiff ? "g.tif" : "g.nc");
  RasterWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, format, TestSpec(), error)) << error;
  WriteGrid(writer);
  ASSERT_TRUE(writer.Commit(error)) << error;
  ASSERT_EQ(dir.List(), std::vector<std::string>{std::filesystem::path(path).filename()});
  for (int b = 0; b < kBands; ++b) CheckBand(format, path, b);
  int index = 0;
  const auto dataset = OpenBand(format, path, 1, index);
  const std::string prefix = format == RasterFormat::kNetCdf ? "NC_GLOBAL#" : "";
  EXPECT_EQ(Item(dataset.get(), prefix + "model"), "WMM2025");
  EXPECT_EQ(Item(dataset.get(), prefix + "kelvor_version"), KELVOR_VERSION);
  for (const auto& [key, value] : ProvenanceItems(TestProvenance())) {
    const std::string read = Item(dataset.get(), prefix + key);
    // NetCDF keeps a number as a numeric attribute, which GDAL shows to 16 digits.
    if (format == RasterFormat::kNetCdf && key == "decimal_year")
      EXPECT_NEAR(std::stod(read), std::stod(value), 1e-9) << key;
    else
      EXPECT_EQ(read, value) << key;
  }
  if (format == RasterFormat::kGeoTiff) {
    EXPECT_STREQ(GDALGetDescription(GDALGetRasterBand(dataset.get(), 1)), "declination");
    EXPECT_STREQ(GDALGetDescription(GDALGetRasterBand(dataset.get(), 2)), "total_intensity");
    // Field values at the nodes, not means over cells.
    EXPECT_EQ(Item(dataset.get(), "AREA_OR_POINT"), "Point");
  } else {
    EXPECT_EQ(Item(dataset.get(), "NC_GLOBAL#Conventions"), "CF-1.8");
    EXPECT_EQ(Item(dataset.get(), "declination#grid_mapping"), "crs");
    // Without the grid's date and height the file has no time and height coordinates.
    EXPECT_EQ(Item(dataset.get(), "declination#coordinates"), "(none)");
    // CF coordinate variables, as GDAL writes them.
    EXPECT_EQ(Item(dataset.get(), "lat#units"), "degrees_north");
    EXPECT_EQ(Item(dataset.get(), "lat#standard_name"), "latitude");
    EXPECT_EQ(Item(dataset.get(), "lon#units"), "degrees_east");
    EXPECT_EQ(Item(dataset.get(), "lon#standard_name"), "longitude");
  }
}

// Until Commit the target keeps what it held and the grid sits in one temporary file; Discard
// removes that file. A committed file keeps the mode of the file it replaces.
TEST_P(RasterFile, appears_whole_or_not_at_all) {
  const RasterFormat format = GetParam();
  TempDir dir;
  const std::string path = dir / (format == RasterFormat::kGeoTiff ? "g.tif" : "g.nc");
  test::WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  std::string error;
  {
    RasterWriter writer;
    ASSERT_TRUE(writer.Open(path, format, TestSpec(), error)) << error;
    ASSERT_TRUE(writer.WriteRows(0, 2, Block(0, 2).data(), error)) << error;
    EXPECT_EQ(dir.List().size(), 2u);
    // Rows out of order end the file.
    EXPECT_FALSE(writer.WriteRows(0, 1, Block(0, 1).data(), error));
    EXPECT_EQ(error, "cannot write " + path +
                         ": nodes from row 0, column 0 do not follow row 2, column 0 of 3 rows "
                         "and 4 columns");
    EXPECT_EQ(dir.List().size(), 1u);
    EXPECT_FALSE(writer.Commit(error));
    EXPECT_EQ(test::ReadFile(path), "old");
  }
  RasterWriter writer;
  ASSERT_TRUE(writer.Open(path, format, TestSpec(), error)) << error;
  WriteGrid(writer);
  ASSERT_TRUE(writer.Commit(error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.List().size(), 1u);
  EXPECT_NE(OpenForReading(path, GDAL_OF_RASTER), nullptr);
}

TEST_P(RasterFile, float32_bands_hold_the_float_nearest_each_value) {
  const RasterFormat format = GetParam();
  TempDir dir;
  const std::string path = dir / (format == RasterFormat::kGeoTiff ? "g.tif" : "g.nc");
  RasterLayout layout = TestSpec();
  layout.type = RasterType::kFloat32;
  RasterWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, format, layout, error)) << error;
  WriteGrid(writer);
  ASSERT_TRUE(writer.Commit(error)) << error;
  for (int b = 0; b < kBands; ++b) CheckBand(format, path, b, RasterType::kFloat32);
}

// Units as UDUNITS spells them, and CF time (days since 1900-01-01 on the proleptic Gregorian
// calendar) from a date or from a decimal year.
TEST(GisRaster, units_and_time_as_cf_readers_take_them) {
  EXPECT_EQ(UdunitsUnit("deg"), "degree");
  EXPECT_EQ(UdunitsUnit("deg/yr"), "degree/year");
  EXPECT_EQ(UdunitsUnit("nT"), "nT");
  EXPECT_EQ(UdunitsUnit("nT/yr"), "nT/year");
  struct Case {
    const char* date;
    double decimal_year;
    double days;
  };
  const Case kCases[] = {
      {"1900-01-01", 1900, 0},
      {"1899-12-31", 1899.997, -1},
      {"2024-02-29", 2024.16, 45349},
      {"2026-03-01", 2026.16, 46080},
      {"1600-03-01", 1600.16, -109513},
      // Without a date, the year's fraction of its own days: 365 in 2025, 366 in 2024.
      {"", 2025.5, 45656 + 182.5},
      {"", 2024.5, 45473},
  };
  for (const Case& c : kCases) {
    Provenance provenance;
    provenance.date = c.date;
    provenance.decimal_year = c.decimal_year;
    EXPECT_EQ(CfTimeDays(provenance), c.days) << c.date << " " << c.decimal_year;
  }
}

// A global grid of 1 degree has nodes on +-180 and +-90, so its pixels reach half a degree
// beyond them as GDAL reports them; the file itself labels its values as points and ties its
// first node, not a cell's corner, to -180, 90.
TEST(GisRaster, global_grid_reaches_half_a_step_beyond_its_edges) {
  GridAxes axes;
  std::string error;
  ASSERT_TRUE(GridAxesOf(Region{}, 1, axes, error)) << error;
  RasterLayout layout = RasterLayoutOf(axes);
  layout.bands = {BandOf(*FindElement("declination"))};
  TempDir dir;
  RasterWriter writer;
  ASSERT_TRUE(writer.Open(dir / "g.tif", RasterFormat::kGeoTiff, layout, error)) << error;
  const std::vector<double> row(axes.columns, 1.5);
  for (int r = 0; r < axes.rows; ++r) ASSERT_TRUE(writer.WriteRows(r, 1, row.data(), error));
  ASSERT_TRUE(writer.Commit(error)) << error;
  const auto dataset = OpenForReading(dir / "g.tif", GDAL_OF_RASTER);
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(GDALGetRasterXSize(dataset.get()), 361);
  EXPECT_EQ(GDALGetRasterYSize(dataset.get()), 181);
  double transform[6];
  ASSERT_EQ(GDALGetGeoTransform(dataset.get(), transform), CE_None);
  EXPECT_EQ(std::vector<double>(transform, transform + 6),
            (std::vector<double>{-180.5, 1, 0, 90.5, 0, -1}));
  EXPECT_EQ(Item(dataset.get(), "AREA_OR_POINT"), "Point");
  // Read without GDAL's half-step shift of point rasters, the transform is the tie point itself.
  CPLSetConfigOption("GTIFF_POINT_GEO_IGNORE", "YES");
  const auto raw = OpenForReading(dir / "g.tif", GDAL_OF_RASTER);
  CPLSetConfigOption("GTIFF_POINT_GEO_IGNORE", nullptr);
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(GDALGetGeoTransform(raw.get(), transform), CE_None);
  EXPECT_EQ(transform[0], -180);
  EXPECT_EQ(transform[3], 90);
}

// A GeoTIFF whose rows are too long to hold is written tile by tile: the nodes arrive in the
// tiles' order, a tile's row at a time, and every node lands where it belongs, in the narrower
// tiles of the last columns and the shorter ones of the last rows too. A piece out of that order
// is refused and leaves nothing.
TEST(GisRaster, a_tiled_geotiff_takes_its_nodes_tile_by_tile) {
  constexpr int kWide = 40, kTall = 20, kTile = 16;
  const auto value = [](int band, int row, int column) {
    return band * 1e6 + row * 1000.0 + column + 1.0 / 3;
  };
  RasterLayout layout = TwoBandLayout(kWide, kTall, 10, 0.5);
  layout.tiles = {kTile, kTile};
  TempDir dir;
  RasterWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "t.tif", RasterFormat::kGeoTiff, layout, error)) << error;
  const auto piece = [&](int row, int column) {
    std::vector<double> values;
    for (int c = column; c < std::min(kWide, column + kTile); ++c)
      for (int b = 0; b < 2; ++b) values.push_back(value(b, row, c));
    return values;
  };
  for (int top = 0; top < kTall; top += kTile)
    for (int column = 0; column < kWide; column += kTile)
      for (int row = top; row < std::min(kTall, top + kTile); ++row) {
        const std::vector<double> values = piece(row, column);
        ASSERT_TRUE(writer.WritePiece(row, column, static_cast<int>(values.size() / 2),
                                      values.data(), error))
            << error;
      }
  ASSERT_TRUE(writer.Commit(error)) << error;
  const auto dataset = OpenForReading(dir / "t.tif", GDAL_OF_RASTER);
  ASSERT_NE(dataset, nullptr);
  for (int b = 0; b < 2; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), b + 1);
    int blockColumns = 0, blockRows = 0;
    GDALGetBlockSize(band, &blockColumns, &blockRows);
    EXPECT_EQ(blockColumns, kTile);
    EXPECT_EQ(blockRows, kTile);
    std::vector<double> read(kWide * kTall);
    ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, kWide, kTall, read.data(), kWide, kTall,
                           GDT_Float64, 0, 0),
              CE_None);
    for (int r = 0; r < kTall; ++r)
      for (int c = 0; c < kWide; ++c)
        ASSERT_EQ(read[r * kWide + c], value(b, r, c)) << "band " << b << " " << r << "," << c;
  }

  // Row by row is not the tiles' order: the second row of the first tile comes before the
  // first row's next columns.
  ASSERT_TRUE(writer.Open(dir / "u.tif", RasterFormat::kGeoTiff, layout, error)) << error;
  ASSERT_TRUE(writer.WritePiece(0, 0, kTile, piece(0, 0).data(), error)) << error;
  EXPECT_FALSE(writer.WritePiece(0, kTile, kTile, piece(0, kTile).data(), error));
  EXPECT_NE(error.find("do not follow the tiles' order at row 1, column 0"), std::string::npos)
      << error;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"t.tif"});
}

// A GeoTIFF whose strips or tiles GDAL deflates on several threads is the file the writing
// thread alone makes, byte for byte, whether it goes in strips of rows or in tiles.
TEST(GisRaster, a_geotiff_deflated_on_several_threads_has_the_same_bytes) {
  constexpr int kWide = 300, kTall = 200, kTile = 64;
  RasterLayout layout = TwoBandLayout(kWide, kTall, 50, 0.25);
  const auto value = [](int band, int row, int column) {
    return std::sin(row * 0.05 + band) * 30 + std::cos(column * 0.03) * 10 + 1.0 / 3;
  };
  TempDir dir;
  const auto write = [&](const std::string& name, RasterTiles tiles, unsigned threads) {
    layout.tiles = tiles;
    layout.deflate_threads = threads;
    RasterWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(dir / name, RasterFormat::kGeoTiff, layout, error)) << error;
    const int width = tiles.columns > 0 ? tiles.columns : kWide;
    const int band = tiles.rows > 0 ? tiles.rows : kTall;
    for (int top = 0; top < kTall; top += band)
      for (int column = 0; column < kWide; column += width)
        for (int row = top; row < std::min(kTall, top + band); ++row) {
          std::vector<double> values;
          for (int c = column; c < std::min(kWide, column + width); ++c)
            for (int b = 0; b < 2; ++b) values.push_back(value(b, row, c));
          ASSERT_TRUE(writer.WritePiece(row, column, static_cast<int>(values.size() / 2),
                                        values.data(), error))
              << error;
        }
    ASSERT_TRUE(writer.Commit(error)) << error;
  };
  for (const RasterTiles tiles : {RasterTiles{}, RasterTiles{kTile, kTile}}) {
    SCOPED_TRACE(tiles.rows > 0 ? "tiles" : "strips");
    write("one.tif", tiles, 1);
    write("four.tif", tiles, 4);
    const std::string one = test::ReadFile(dir / "one.tif");
    ASSERT_GT(one.size(), 1000u);
    EXPECT_TRUE(one == test::ReadFile(dir / "four.tif"));
  }
}

INSTANTIATE_TEST_SUITE_P(Gis, RasterFile,
                         ::testing::Values(RasterFormat::kGeoTiff, RasterFormat::kNetCdf),
                         [](const auto& info) {
                           return std::string(RasterFormatLabel(info.param));
                         });

}  // namespace
}  // namespace kelvor::cli

#endif  // KELVOR_TEST_GDAL
