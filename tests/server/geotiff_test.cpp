// /api/v1/grid as GeoTIFF: the bytes kelvor-cli grid -o FILE.tif writes for the same request,
// georeferenced and described as the JSON grid's nodes are, and no file left behind.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#if KELVOR_TEST_GDAL
#include <gdal.h>
#endif

#include "server/grid_raster.h"
#include "server_support.h"

namespace kelvor::server::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, not
// an error, so a caller has to check the size before trusting a comparison.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One server for the suite, with a temporary directory of its own below the scratch directory.
// Files the tests make go into the scratch directory itself, so whatever is found in server-tmp
// came from the server.
class GeoTiff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the XXXXXX, so this must be a writable array, and the
    // path is taken from it only after the call.
    char pattern[] = "/tmp/kelvor-geotiff-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    s_scratch = new fs::path(pattern);
    fs::create_directory(*s_scratch / "server-tmp");
    ServiceOptions options;
    options.temp_dir = (*s_scratch / "server-tmp").string();
    options.grid_threads = 2;
    s_server = new RunningServer(options);
  }
  static void TearDownTestSuite() {
    // The server goes first, since the directory it writes to is removed below.
    delete s_server;
    s_server = nullptr;
    fs::remove_all(*s_scratch);
    delete s_scratch;
  }
  static httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) {
    return s_server->Client().Get(target, headers);
  }
  // kelvor-cli grid's file for these arguments.
  static std::string CliRaster(std::vector<std::string> args) {
    const fs::path file = *s_scratch / "cli.tif";
    // All cases share one file name. Removing the old file first means that a CLI run which writes
    // nothing gives an empty string, not the previous case's bytes.
    fs::remove(file);
    args.insert(args.begin(), "grid");
    args.insert(args.end(), {"-o", file.string()});
    RunCli(args);
    return ReadFile(file);
  }
  static RunningServer* s_server;
  static fs::path* s_scratch;
};
RunningServer* GeoTiff::s_server = nullptr;
fs::path* GeoTiff::s_scratch = nullptr;

struct SameFileCase {
  std::string target;
  std::vector<std::string> cli;
  // Lets a case ask for the GeoTIFF by Accept instead of format=geotiff. In "text/html;q=0.9,
  // image/tiff" the TIFF ranks first, as a type without q counts as 1.
  httplib::Headers headers;
};

TEST_F(GeoTiff, is_the_file_kelvor_cli_writes_for_the_same_grid) {
  if (!GeoTiffBuilt()) GTEST_SKIP() << "this build has no GeoTIFF";
  const std::vector<SameFileCase> cases = {
      {"/api/v1/grid?region=73/76/52/54&step=0.5&date=2026-01-01&format=geotiff",
       {"--region", "73/76/52/54", "--step", "0.5", "--date", "2026-01-01"},
       {}},
      // Several bands, a decimal year, an ellipsoidal height; asked for by Accept alone.
      {"/api/v1/grid?region=-127.7/-126.5/40/40.4&step=0.1&decimal_year=2027.25&height=3000&"
       "height_ref=ellipsoid&element=declination,inclination_rate,declination_uncertainty",
       {"--region", "-127.7/-126.5/40/40.4", "--step", "0.1", "--decimal-year", "2027.25",
        "--height", "3000", "--height-ref", "ellipsoid", "--element",
        "declination,inclination_rate,declination_uncertainty"},
       {{"Accept", "text/html;q=0.9, image/tiff"}}},
      // Float32 bands; IGRF in 1955; the blackout zone's NaN near the north dip pole.
      {"/api/v1/grid?region=-180/180/60/90&step=5&date=1955-06-01&model=IGRF14&type=float32&"
       "element=horizontal_intensity,declination_rate&format=geotiff",
       {"--region", "-180/180/60/90", "--step", "5", "--date", "1955-06-01", "--model", "IGRF14",
        "--type", "float32", "--element", "horizontal_intensity,declination_rate"},
       {}},
  };
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string expected = CliRaster(c.cli);
    ASSERT_GT(expected.size(), 100u);
    const auto r = Get(c.target, c.headers);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/tiff");
    EXPECT_EQ(r->body.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary files; the size check
    // before it gives the first hint.
    EXPECT_TRUE(r->body == expected) << "the GeoTIFFs differ";
  }
  // Each file was made in the server's temporary directory and is gone from it.
  EXPECT_TRUE(fs::is_empty(*s_scratch / "server-tmp"));
}

#if KELVOR_TEST_GDAL
// Asks for one grid twice, as GeoTIFF and as JSON, and reads the raster through GDAL. The region
// is west/east/south/north, so 10/13/-2/1 at step 1 has longitudes 10 to 13 and latitudes -2 to 1:
// 4 x 4 = 16 nodes.
TEST_F(GeoTiff, holds_the_json_grids_nodes_georeferenced_with_the_grids_provenance) {
  const std::string query =
      "/api/v1/grid?region=10/13/-2/1&step=1&date=2026-03-01&height=500&"
      "element=declination,total_intensity";
  const auto tif = Get(query + "&format=geotiff");
  const auto nodes = Get(query);
  ASSERT_TRUE(tif && nodes);
  ASSERT_EQ(tif->status, 200) << tif->body;
  const fs::path file = *s_scratch / "served.tif";
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before GDAL opens it.
  std::ofstream(file, std::ios::binary) << tif->body;

  GDALAllRegister();
  GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(GDALGetRasterXSize(dataset), 4);
  EXPECT_EQ(GDALGetRasterYSize(dataset), 4);
  ASSERT_EQ(GDALGetRasterCount(dataset), 2);
  double t[6] = {};
  ASSERT_EQ(GDALGetGeoTransform(dataset, t), CE_None);
  // Pixel centres on the nodes: the first cell's corner half a step west and north of 10E 1N.
  EXPECT_DOUBLE_EQ(t[0], 9.5);
  EXPECT_DOUBLE_EQ(t[1], 1);
  EXPECT_DOUBLE_EQ(t[3], 1.5);
  // Negative because rows run southwards: the first row's centre is 1.5 - 0.5 = 1 and the last
  // one's 1.5 - 3.5 = -2, the region's two latitude limits.
  EXPECT_DOUBLE_EQ(t[5], -1);
  EXPECT_STREQ(GDALGetMetadataItem(dataset, "model", nullptr), "WMM-2025");
  EXPECT_STREQ(GDALGetMetadataItem(dataset, "date", nullptr), "2026-03-01");
  EXPECT_STREQ(GDALGetMetadataItem(dataset, "height", nullptr), "500");
  EXPECT_STREQ(GDALGetDescription(GDALGetRasterBand(dataset, 2)), "total_intensity");
  EXPECT_STREQ(GDALGetRasterUnitType(GDALGetRasterBand(dataset, 1)), "degree");

  // Node by node, rows from north to south, the JSON grid's values.
  const json rows = json::parse(nodes->body);
  ASSERT_EQ(rows.size(), 16u);
  for (int band = 1; band <= 2; ++band) {
    std::vector<double> values(16);
    // Reads the whole 4 x 4 band without resampling, converted to double and tightly packed
    // (spacings 0, 0). Index 5 is then the second row's second value, the node at latitude 0,
    // longitude 11, in the raster and the JSON alike.
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, 0, 0, 4, 4, values.data(), 4,
                           4, GDT_Float64, 0, 0),
              CE_None);
    for (std::size_t i = 0; i < 16; ++i)
      EXPECT_EQ(values[i], rows[i][band == 1 ? "declination" : "total_intensity"].get<double>())
          << "band " << band << ", node " << i;
  }
  GDALClose(dataset);
}
#endif

// Covers a type that is not offered, a type given for a JSON answer, an unknown format and too
// many nodes. The reason is searched for in the raw body, without parsing.
TEST_F(GeoTiff, refuses_what_a_geotiff_cannot_be) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/api/v1/grid?region=0/10/0/10&step=1&format=geotiff&type=float16", "type"},
      {"/api/v1/grid?region=0/10/0/10&step=1&type=float32", "only a GeoTIFF"},
      {"/api/v1/grid?region=0/10/0/10&step=1&format=png", "format"},
      {"/api/v1/grid?region=-180/180/-90/90&step=0.1&format=geotiff", "1000000"},
  };
  for (const auto& [target, reason] : cases) {
    SCOPED_TRACE(target);
    const auto r = Get(target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find(reason), std::string::npos) << r->body;
  }
}

// The request is valid and small (3 x 3 nodes), so the fault is the server's: 500, not 400. The
// server still starts with such a directory and reports it when a GeoTIFF is asked for, in JSON.
// The fixture's server has a usable directory, hence a separate one here.
TEST(GeoTiffTemporaryDirectory, that_cannot_be_used_is_a_server_error_with_its_reason) {
  if (!GeoTiffBuilt()) GTEST_SKIP() << "this build has no GeoTIFF";
  ServiceOptions options;
  options.temp_dir = "/nonexistent/kelvor-test";
  RunningServer server(options);
  const auto r = server.Client().Get("/api/v1/grid?region=0/2/0/2&step=1&format=geotiff");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_NE(r->body.find("temporary directory"), std::string::npos) << r->body;
}

}  // namespace
}  // namespace kelvor::server::testing
