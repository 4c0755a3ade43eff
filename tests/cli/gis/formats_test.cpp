// The GIS outputs' formats and the paths they refuse: a format from a file name or by name, and
// outputs that cannot be written, which leave nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/elements.h"
#include "gis/gdal.h"
#include "gis/raster.h"
#include "gis/target.h"
#include "gis/vector.h"

namespace kelvor::cli {
namespace {

using test::TempDir;

TEST(GisFormat, raster_format_from_the_name_or_the_file_name) {
  struct Case {
    std::string path;
    std::string name;
    std::optional<RasterFormat> format;  // nullopt: refused
    std::string error;                   // a part of the message
  };
  const Case kCases[] = {
      {"g.tif", "", RasterFormat::kGeoTiff, ""},
      {"out/G.TIFF", "", RasterFormat::kGeoTiff, ""},
      {"g.Nc", "", RasterFormat::kNetCdf, ""},
      {"g.dat", "NetCDF", RasterFormat::kNetCdf, ""},
      {"g.tif", "geotiff", RasterFormat::kGeoTiff, ""},
      {"g.dat", "", std::nullopt, "cannot tell the raster format of g.dat: name it .tif"},
      {"dir.tif/g", "", std::nullopt, "cannot tell the raster format of dir.tif/g"},
      {"g.nc", "geotiff", std::nullopt, "cannot write g.nc as GeoTIFF: its name ends as a NetCDF"},
      {"out.csv", "geotiff", std::nullopt,
       "cannot write out.csv as GeoTIFF: its name ends in .csv, not .tif or .tiff"},
      {"g.JSON", "netcdf", std::nullopt,
       "cannot write g.JSON as NetCDF: its name ends in .json, not .nc"},
      {"g", "netcdf", RasterFormat::kNetCdf, ""},
      {"g.tif", "png", std::nullopt, "unknown raster format png: use geotiff or netcdf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path + " " + c.name);
    RasterFormat format{};
    std::string error;
    EXPECT_EQ(ChooseRasterFormat(c.path, c.name, format, error), c.format.has_value());
    if (c.format) {
      EXPECT_EQ(format, *c.format);
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(c.format.has_value(), error.empty()) << error;
  }
}

TEST(GisFormat, contour_format_from_the_file_name) {
  const std::pair<std::string, std::optional<ContourFormat>> kCases[] = {
      {"c.geojson", ContourFormat::kGeoJson},
      {"c.GPKG", ContourFormat::kGeoPackage},
      {"a/c.kml", ContourFormat::kKml},
      {"c.KMZ", ContourFormat::kKmz},
      {"c.fgb", ContourFormat::kFlatGeobuf},
      {"c.SHP", ContourFormat::kShapefile},
      {"c.txt", std::nullopt},
      {"c", std::nullopt},
      {"a.kml/c", std::nullopt}};
  for (const auto& [path, expected] : kCases) {
    SCOPED_TRACE(path);
    ContourFormat format{};
    std::string error;
    EXPECT_EQ(ChooseContourFormat(path, format, error), expected.has_value());
    if (expected) {
      EXPECT_EQ(format, *expected);
    } else {
      EXPECT_EQ(error, "cannot tell the format of " + path +
                           ": name it .geojson, .gpkg, .kml, .kmz, .fgb or .shp");
    }
  }
}

// A complete 2 by 2 layout with one band. Two cases below spoil one field of a copy, so their
// refusal comes from that field alone.
RasterLayout SmallSpec() {
  RasterLayout layout;
  layout.columns = 2;
  layout.rows = 2;
  layout.lon_step = layout.lat_step = 1;
  layout.bands = {BandOf(*FindElement("declination"))};
  return layout;
}

// A path that cannot be written, or a raster that cannot be: one clear line and no file left in
// the directory (no temporary file either).
TEST(GisFormat, unwritable_outputs_leave_nothing) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  RasterLayout noRows = SmallSpec();
  noRows.rows = 0;
  RasterLayout badStep = SmallSpec();
  // NaN compares false with every number, so a check for a step at or below zero would let it
  // pass; it has to be refused too.
  badStep.lon_step = NAN;
  struct Case {
    std::string path;
    RasterLayout layout;
    std::string error;  // with GDAL
  };
  const Case kCases[] = {
      {dir / "missing/g.tif", SmallSpec(), "No such file or directory"},
      {dir / "sub", SmallSpec(), "cannot write " + dir / "sub"},
      {"/dev/stdout", SmallSpec(),
       "cannot write /dev/stdout: a GeoTIFF needs a regular file, not standard output"},
      {dir / "g.tif", noRows, "a raster needs at least one row and one column"},
      {dir / "g.tif", badStep, "the steps above zero"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    RasterWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(c.path, RasterFormat::kGeoTiff, c.layout, error));
    // Layout messages are expected with or without GDAL, so the layout has to be checked before
    // the library is found missing; path messages are expected only with it.
    if (gdal::Built() || c.error.starts_with("a raster") || c.error.starts_with("the steps")) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_NE(error.find("this build cannot write GeoTIFF, NetCDF, GeoPackage or KML"),
                std::string::npos)
          << error;
    }
    // The writer is still alive here, so a failed Open must clean up by itself and not leave it to
    // the destructor. The directory sub is also looked into, since it is one of the targets.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "sub"));
  }
}

TEST(GisFormat, contour_lines_need_a_regular_file) {
  OutputFile file;
  std::string error;
  // Opening the device succeeds, so the refusal below comes from WriteContours.
  ASSERT_TRUE(file.Open("/dev/stdout", error)) << error;
  EXPECT_FALSE(WriteContours(file, "/dev/stdout", ContourFormat::kKml, {}, {}, error));
  if (gdal::Built()) {
    EXPECT_EQ(error,
              "cannot write /dev/stdout: a KML file needs a regular file, not standard "
              "output, a pipe or a device");
  }
}

// GDAL is handed the temporary file made with O_EXCL beside the target, not a name freed for it:
// the name stays taken, so a symbolic link planted there cannot lead GDAL to another file.
TEST(GisFormat, gdal_writes_the_temporary_file_made_for_it) {
  TempDir dir;
  test::WriteFile(dir / "victim", "kept");
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(dir / "g.tif", error)) << error;
  GdalTarget target;
  ASSERT_TRUE(target.Prepare(file, dir / "g.tif", "a GeoTIFF", "", error)) << error;
  struct stat named {
  }, made{};
  ASSERT_EQ(::fstat(file.Fd(), &made), 0);
  ASSERT_EQ(::lstat(target.Path().c_str(), &named), 0) << target.Path() << " was removed";
  EXPECT_EQ(named.st_ino, made.st_ino);
  EXPECT_EQ(named.st_dev, made.st_dev);
  EXPECT_NE(::symlink((dir / "victim").c_str(), target.Path().c_str()), 0);
  EXPECT_EQ(test::ReadFile(dir / "victim"), "kept");

  // A name the driver must create itself lies in a new directory of this process's own, which
  // goes with the target.
  OutputFile contours;
  ASSERT_TRUE(contours.Open(dir / "c.gpkg", error)) << error;
  const auto before = dir.List();
  {
    GdalTarget derived;
    ASSERT_TRUE(derived.Prepare(contours, dir / "c.gpkg", "a GeoPackage", "gpkg", error)) << error;
    const std::filesystem::path made = derived.Path();
    EXPECT_EQ(made.extension(), ".gpkg");
    EXPECT_FALSE(std::filesystem::exists(made));
    ASSERT_NE(made.parent_path(), dir.path());
    EXPECT_EQ(made.parent_path().parent_path(), dir.path());
    struct stat private_ {};
    ASSERT_EQ(::lstat(made.parent_path().c_str(), &private_), 0);
    EXPECT_TRUE(S_ISDIR(private_.st_mode));
    EXPECT_EQ(private_.st_mode & 0777, 0700u);
    EXPECT_EQ(private_.st_uid, ::getuid());
  }
  EXPECT_EQ(dir.List(), before);
}

// A build asked for GDAL has it; the tests do not pass quietly without it.
TEST(GisFormat, gdal_is_there_when_the_build_wants_it) {
  std::string error;
  EXPECT_EQ(gdal::Load(error), KELVOR_GDAL_WANTED == 1) << error;
  // KELVOR_TEST_GDAL also decides whether the tests that read files back through GDAL are
  // compiled; at 0 they would vanish without a failure, and this line reports that.
  EXPECT_EQ(KELVOR_TEST_GDAL, KELVOR_GDAL_WANTED) << "GDAL's headers were not found";
}

}  // namespace
}  // namespace kelvor::cli
