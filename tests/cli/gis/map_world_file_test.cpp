// `map --world-file`, `map -o FILE.tif` and `map --geopdf`: the picture read by GDAL with its
// georeferencing places the map where it is drawn: the region's edges on the frame's inner line,
// a coastline point on the coastline, within a pixel or two.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

// A PNG read whole with its georeferencing: the pixels' darkness and the mapping from longitude
// and latitude to a pixel position (columns and rows from the top-left corner, in pixels).
struct Georeferenced {
  int columns = 0, rows = 0;
  // Per pixel, the highest of its red, green and blue: low only where the pixel is near black
  // (a line), not where it is a saturated colour.
  std::vector<unsigned char> brightest;
  std::array<double, 6> transform{};
  OGRCoordinateTransformationH to_map = nullptr;
  std::string authority;  // "EPSG:3395"

  ~Georeferenced() {
    if (to_map != nullptr) OCTDestroyCoordinateTransformation(to_map);
  }
  unsigned char At(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns || row >= rows) return 255;
    return brightest[static_cast<std::size_t>(row) * columns + column];
  }
  // The pixel position of (longitude, latitude).
  std::pair<double, double> Pixel(double longitude, double latitude) const {
    double x = longitude, y = latitude;
    OCTTransform(to_map, 1, &x, &y, nullptr);
    return {(x - transform[0]) / transform[1], (y - transform[3]) / transform[5]};
  }
};

void Read(const std::string& path, Georeferenced& picture) {
  // As a GIS reads it: with the auxiliary file beside it (kelvor-cli's writers, when a test ran
  // them in this process, switched GDAL's auxiliary files off).
  CPLSetConfigOption("GDAL_PAM_ENABLED", nullptr);
  const auto dataset = test::OpenForReading(path, GDAL_OF_RASTER);
  ASSERT_TRUE(dataset);
  ASSERT_EQ(GDALGetGeoTransform(dataset.get(), picture.transform.data()), CE_None);
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset.get());
  ASSERT_NE(srs, nullptr) << "no reference system";
  picture.authority =
      std::string(OSRGetAuthorityName(srs, nullptr)) + ":" + OSRGetAuthorityCode(srs, nullptr);
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs84, 4326);
  OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
  picture.to_map = OCTNewCoordinateTransformation(wgs84, srs);
  OSRRelease(wgs84);
  ASSERT_NE(picture.to_map, nullptr);
  picture.columns = GDALGetRasterXSize(dataset.get());
  picture.rows = GDALGetRasterYSize(dataset.get());
  const std::size_t pixels = static_cast<std::size_t>(picture.columns) * picture.rows;
  picture.brightest.assign(pixels, 0);
  std::vector<unsigned char> band(pixels);
  for (int b = 1; b <= 3; ++b) {
    ASSERT_EQ(
        GDALRasterIO(GDALGetRasterBand(dataset.get(), b), GF_Read, 0, 0, picture.columns,
                     picture.rows, band.data(), picture.columns, picture.rows, GDT_Byte, 0, 0),
        CE_None);
    for (std::size_t i = 0; i < pixels; ++i)
      picture.brightest[i] = std::max(picture.brightest[i], band[i]);
  }
}

// How far (pixels) the frame's inner line lies from where the georeferencing puts the region's
// edge, along the edge's normal: from 3 pixels inside the map outwards, the first black pixel;
// the median over points along each edge (a contour line or label near the edge moves a few).
double EdgeOffset(const Georeferenced& picture, double west, double east, double south,
                  double north, char edge) {
  std::vector<double> offsets;
  for (int k = 1; k < 10; ++k) {
    const double f = k / 10.0;
    const double lon = edge == 'W' ? west : edge == 'E' ? east : west + f * (east - west);
    const double lat = edge == 'S' ? south : edge == 'N' ? north : south + f * (north - south);
    const auto [column, row] = picture.Pixel(lon, lat);
    // Outwards: west and north towards smaller columns and rows.
    const int step = edge == 'W' || edge == 'N' ? -1 : 1;
    const bool across = edge == 'W' || edge == 'E';
    const double start = (across ? column : row) - 3 * step;
    for (int i = 0; i < 10; ++i) {
      const double at = start + i * step;
      const int c = static_cast<int>(std::floor(across ? at : column));
      const int r = static_cast<int>(std::floor(across ? row : at));
      if (c < 0 || r < 0 || c >= picture.columns || r >= picture.rows) break;
      // Below the compass zones' dark gray (45): the black of a line.
      if (picture.At(c, r) < 30) {
        offsets.push_back(std::fabs((across ? c + 0.5 - column : r + 0.5 - row)));
        break;
      }
    }
  }
  if (offsets.empty()) return 1e9;
  std::sort(offsets.begin(), offsets.end());
  return offsets[offsets.size() / 2];
}

TEST(MapWorldFile, places_the_region_on_the_frame_in_every_georeferenced_picture) {
  TempDir dir;
  struct Case {
    const char* file;
    std::vector<std::string> options;
    double west, east, south, north;
    const char* crs;
  };
  // A PNG with its world file (Mercator and plate carree), a GeoTIFF and a GeoPDF.
  const Case cases[] = {
      {"pacific.png",
       {"--world-file", "--region", "100/180/-40/20"},
       100,
       180,
       -40,
       20,
       "EPSG:3395"},
      {"world.png", {"--world-file", "--global"}, -180, 180, -90, 90, "EPSG:4326"},
      {"pacific.tif", {"--region", "100/180/-40/20"}, 100, 180, -40, 20, "EPSG:3395"},
      {"pacific.pdf", {"--geopdf", "--region", "100/180/-40/20"}, 100, 180, -40, 20, "EPSG:3395"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"map", "--date", "2026-01-01", "-o", dir / c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stem = dir / std::filesystem::path(c.file).stem().string();
    if (c.options.front() == "--world-file") {
      EXPECT_TRUE(std::filesystem::exists(stem + ".pgw"));
      EXPECT_TRUE(std::filesystem::exists(dir / (std::string(c.file) + ".aux.xml")));
    }
    Georeferenced picture;
    Read(dir / c.file, picture);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(picture.authority, c.crs);
    EXPECT_DOUBLE_EQ(picture.transform[1], -picture.transform[5]);  // square pixels
    for (const char edge : {'W', 'E', 'S', 'N'})
      EXPECT_LE(EdgeOffset(picture, c.west, c.east, c.south, c.north, edge), 1.5)
          << "edge " << edge;
  }
  // A coastline point: Cape Byron, the easternmost point of Australia's mainland (153.638 E,
  // 28.636 S), lies on the coastline drawn along its row.
  Georeferenced pacific;
  Read(dir / "pacific.png", pacific);
  ASSERT_FALSE(HasFatalFailure());
  const auto [column, row] = pacific.Pixel(153.638, -28.636);
  int nearest = 99;
  for (int dc = -4; dc <= 4; ++dc)
    for (int dr = -1; dr <= 1; ++dr)
      if (pacific.At(static_cast<int>(column) + dc, static_cast<int>(row) + dr) < 100)
        nearest = std::min(nearest, std::abs(dc));
  EXPECT_LE(nearest, 2) << "at pixel " << column << ", " << row;
}

TEST(MapWorldFile, is_refused_where_the_picture_cannot_have_it_and_leaves_nothing) {
  TempDir dir;
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"map", "--world-file", "-o", dir / "m.pdf"}, "only a PNG"},
      {{"map", "--geopdf", "-o", dir / "m.png"}, "--geopdf: name the picture FILE.pdf"},
      {{"map", "-o", dir / "m.svg"}, "must end in .png, .pdf or .tif"},
  };
  for (const auto& [args, message] : cases) {
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / ""));
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
