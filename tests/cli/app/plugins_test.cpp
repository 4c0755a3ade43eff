// kelvor-cli without its plugin modules (a machine without the package kelvor-gis): every
// command that draws or writes through GDAL, GMT or Cairo ends with one line that names the
// missing module and the package, exit status 1 and no file; the commands that do not need them
// run as ever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

// KELVOR_PLUGIN_DIR, which builds outside the package layout read, for the life of one test.
class PluginDir {
 public:
  explicit PluginDir(const std::string& directory) {
    ::setenv("KELVOR_PLUGIN_DIR", directory.c_str(), 1);
  }
  ~PluginDir() { ::unsetenv("KELVOR_PLUGIN_DIR"); }
};

TEST(KelvorCliPlugins, without_them_drawing_fails_clearly_and_the_rest_runs) {
  TempDir empty, out;
  PluginDir dir(empty.path().string());
  struct Case {
    std::vector<std::string> args;
    std::string file;    // the output that must not be left behind
    std::string plugin;  // the module the message names
    bool built;          // this build has the module (else the command says it was built without)
  };
  const std::string tif = out / "grid.tif", nc = out / "grid.nc", gpkg = out / "lines.gpkg",
                    png = out / "map.png", svg = out / "diagram.svg", plot = out / "series.png";
  const Case cases[] = {
      {{"grid", "--region", "0/10/40/50", "--step", "5", "-o", tif},
       tif,
       "kelvor-gdal.so",
       KELVOR_TEST_GDAL_PLUGIN},
      {{"grid", "--region", "0/10/40/50", "--step", "5", "-o", nc},
       nc,
       "kelvor-gdal.so",
       KELVOR_TEST_GDAL_PLUGIN},
      // A projected grid's nodes come from PROJ, which the GDAL plugin links: even as CSV.
      {{"grid", "--crs", "EPSG:32633", "--region", "300000/700000/5000000/5400000", "--step",
        "100000", "-o", out / "utm.csv"},
       out / "utm.csv",
       "kelvor-gdal.so",
       KELVOR_TEST_GDAL_PLUGIN},
      {{"contour", "--region", "0/10/40/50", "-o", gpkg},
       gpkg,
       "kelvor-gdal.so",
       KELVOR_TEST_GDAL_PLUGIN},
      {{"map", "--region", "5/15/44/48", "-o", png}, png, "kelvor-gmt.so", KELVOR_TEST_GMT_PLUGIN},
      {{"diagram", "--lat", "45", "--lon", "10", "-o", svg},
       svg,
       "kelvor-cairo.so",
       KELVOR_TEST_CAIRO_PLUGIN},
      {{"series", "--lat", "45", "--lon", "10", "--from", "2025-01-01", "--to", "2026-01-01",
        "--plot", plot},
       plot,
       "kelvor-gmt.so",
       KELVOR_TEST_GMT_PLUGIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(c.file));
    if (!c.built) continue;
    EXPECT_NE(r.err.find("the plugin " + (empty / c.plugin) + " is not installed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(Debian: apt-get install kelvor-gis)"), std::string::npos) << r.err;
  }
  const auto field = RunCli({"field", "--lat", "45", "--lon", "10", "--date", "2026-01-01"});
  EXPECT_EQ(field.status, 0) << field.err;
  EXPECT_EQ(field.err, "");
  const auto contours = RunCli({"contour", "--region", "0/10/40/50", "-o", out / "lines.geojson"});
  EXPECT_EQ(contours.status, 0) << contours.err << " (GeoJSON needs no plugin)";
}

}  // namespace
}  // namespace kelvor::cli
