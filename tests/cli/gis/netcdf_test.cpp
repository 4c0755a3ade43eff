// `kelvor-cli grid -o FILE.nc` in bounded memory: the file is the one GDAL's netCDF driver wrote
// row by row (every dimension, variable, attribute, type, deflation and value), its data
// variables chunked in pieces of one row and at most 4096 columns, so that a grid of any width is
// written a piece at a time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "kelvor_version.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

// ncdump's text of a file with its storage (-s): its header alone, or with every value to 17
// digits; without the line naming the netCDF and HDF5 libraries' versions.
std::string Dump(const std::string& path, bool values) {
  std::vector<std::string> argv = {"ncdump", "-s"};
  if (values)
    argv.insert(argv.end(), {"-p", "9,17"});
  else
    argv.push_back("-h");
  argv.push_back(path);
  const test::RunResult r = test::RunProgram("/usr/bin/ncdump", argv, "");
  EXPECT_EQ(r.status, 0) << r.err << " (Debian: apt-get install netcdf-bin)";
  std::string kept;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    end = end == std::string::npos ? r.out.size() : end + 1;
    const std::string line = r.out.substr(start, end - start);
    if (line.find(":_NCProperties = ") == std::string::npos) kept += line;
    start = end;
  }
  return kept;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
}

// A NetCDF grid is the file GDAL's netCDF driver wrote row by row before (the fixtures are
// ncdump's text of those files, with the versions of GDAL and Kelvor left to fill in): the same
// dimensions, variables, attributes in the same order, types, deflation, lon and lat, and every
// value to the last digit. The one difference is a data variable's chunk in a grid wider than
// 4096 columns (the wide case: GDAL's 1 x 5001, now 1 x 4096).
TEST(GisNetCdf, is_the_file_gdal_wrote_row_by_row) {
  struct Case {
    const char* name;  // the fixture, and the file's name
    bool values;       // the whole file; else its header
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"date",
       true,
       {"--region", "5/15/45/55", "--step", "1", "--date", "2026-03-01", "--element",
        "declination,total_intensity"}},
      {"decimal-year",
       true,
       {"--region", "-10/20/-30/40", "--step", "10", "--decimal-year", "2025.5", "--height", "1500",
        "--height-ref", "ellipsoid", "--element",
        "declination,total_intensity_rate,inclination_rate,north"}},
      {"float32",
       false,
       {"--region", "5/15/45/55", "--step", "0.1", "--date", "2027-01-04", "--type", "float32",
        "--element", "inclination"}},
      {"wide", false, {"--region", "0/1/0/0.002", "--step", "0.0002", "--date", "2027-01-04"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / (std::string(c.name) + ".nc");
    std::vector<std::string> args = {"grid", "-o", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected =
        test::ReadFile(std::string(KELVOR_GOLDEN_DIR) + "/netcdf/" + c.name + ".cdl");
    ASSERT_FALSE(expected.empty());
    Replace(expected, "@GDAL@", GDALVersionInfo("--version"));
    Replace(expected, "@KELVOR_VERSION@", KELVOR_VERSION);
    EXPECT_EQ(Dump(path, c.values), expected);
  }
}

// The values of a variable of a NetCDF file as GDAL reads it (north up), or of a GeoTIFF's band.
std::vector<double> Band(const std::string& name, int band, int columns, int rows) {
  std::vector<double> values;
  const auto dataset = test::OpenForReading(name, GDAL_OF_RASTER);
  EXPECT_TRUE(dataset) << name;
  if (!dataset) return values;
  EXPECT_EQ(GDALGetRasterXSize(dataset.get()), columns);
  EXPECT_EQ(GDALGetRasterYSize(dataset.get()), rows);
  values.resize(static_cast<std::size_t>(columns) * rows);
  if (GDALRasterIO(GDALGetRasterBand(dataset.get(), band), GF_Read, 0, 0, columns, rows,
                   values.data(), columns, rows, GDT_Float64, 0, 0) != CE_None)
    values.clear();
  return values;
}

// A grid of 200,001 columns and three rows comes in pieces of rows (of at most 65,536 nodes) that
// end inside chunks: each variable, chunked 1 x 4096 (lon in chunks of 65,536), holds node for
// node what the GeoTIFF of the same grid holds, rows north to south, and lon every node's
// longitude.
TEST(GisNetCdf, a_wide_grid_is_chunked_and_holds_every_node) {
  constexpr int kColumns = 200'001, kRows = 3;
  TempDir dir;
  const std::string nc = dir / "wide.nc", tif = dir / "wide.tif";
  for (const std::string& path : {nc, tif}) {
    const auto r =
        RunCli({"grid", "--region", "0/2/0/0.00002", "--step", "0.00001", "--date", "2026-03-01",
                "--element", "declination,north", "--threads", "3", "-o", path});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string header = Dump(nc, false);
  for (const char* line : {"declination:_ChunkSizes = 1, 4096 ;", "north:_ChunkSizes = 1, 4096 ;",
                           "lon:_ChunkSizes = 65536 ;", "lat:_ChunkSizes = 3 ;",
                           "declination:_DeflateLevel = 1 ;", "north:_Shuffle = \"true\" ;"})
    EXPECT_NE(header.find(line), std::string::npos) << line << " in\n" << header;
  for (int band = 1; band <= 2; ++band) {
    SCOPED_TRACE(band);
    const std::string variable = band == 1 ? "declination" : "north";
    const std::vector<double> fromNc =
        Band("NETCDF:\"" + nc + "\":" + variable, 1, kColumns, kRows);
    const std::vector<double> fromTif = Band(tif, band, kColumns, kRows);
    ASSERT_EQ(fromNc.size(), fromTif.size());
    ASSERT_FALSE(fromNc.empty());
    std::size_t differ = 0, first = fromNc.size();
    for (std::size_t i = 0; i < fromNc.size(); ++i)
      if (fromNc[i] != fromTif[i] && ++differ == 1) first = i;
    EXPECT_EQ(differ, 0u) << "first at row " << first / kColumns << ", column " << first % kColumns;
  }
  const std::vector<double> lon = test::CoordinateVariable(nc, "lon");
  ASSERT_EQ(lon.size(), static_cast<std::size_t>(kColumns));
  for (int c = 0; c < kColumns; c += 997) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%05d", c / 100'000, c % 100'000);
    ASSERT_EQ(lon[c], std::stod(text)) << "column " << c;
  }
  EXPECT_EQ(lon.back(), 2.0);
  EXPECT_EQ(test::CoordinateVariable(nc, "lat"), (std::vector<double>{0, 0.00001, 0.00002}));
}

// A NetCDF grid of 8 million columns (64 MB in each row) peaks in the memory of GDAL's libraries
// and the nodes in flight: GDAL's driver held a whole row in its block, its chunk and their
// compression, and the node coordinates three times over (about 250 MB more).
TEST(GisNetCdf, any_width_is_written_in_bounded_memory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator holds memory of its own";
#else
  TempDir dir;
  const pid_t pid = test::StartCli({"grid", "--region", "0/80/0/0.00001", "--step", "0.00001",
                                    "--date", "2026-03-01", "--threads", "2", "-o", dir / "g.nc"});
  rusage usage{};
  ASSERT_EQ(test::WaitCli(pid, test::kCommandGuardSeconds, &usage), 0);
  EXPECT_GT(std::filesystem::file_size(dir / "g.nc"), 10'000'000u);
  // ru_maxrss is in kilobytes; about 86 MB is measured, 63 MB of it for a grid of one node.
  EXPECT_LT(usage.ru_maxrss, 150 * 1024);
#endif
}

// A NetCDF file that does not fit on its disk (a file system of 1 MB, mounted in a mount namespace
// of the test's own) fails with the system's reason, status 1, and leaves the file it would have
// replaced as it was and nothing beside it; with several variables as with one (HDF5, left
// unable to close the file, crashed when the process ended).
TEST(GisNetCdf, a_full_disk_fails_with_its_reason_and_leaves_the_file_as_it_was) {
  for (const char* elements :
       {"declination", "declination,north,east,down,inclination,total_intensity"}) {
    SCOPED_TRACE(elements);
    TempDir dir;
    const std::string script =
        "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 100; echo old > \"$1/g.nc\"; "
        "\"$2\" grid --region 0/10/0/10 --step 0.02 --date 2026-03-01 --element \"$3\" -o "
        "\"$1/g.nc\"; status=$?; ls -A \"$1\"; cat \"$1/g.nc\"; exit $status";
    const test::RunResult r =
        test::RunProgram("/usr/bin/unshare",
                         {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script,
                          "sh", dir.path().string(), test::kCliPath, elements},
                         "");
    if (r.status == 100 || r.err.find("unshare failed") != std::string::npos)
      GTEST_SKIP() << "cannot mount a small file system here (needs root): " << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "kelvor-cli: error: cannot write " + (dir / "g.nc") +
                         ": cannot write the rows: No space left on device\n");
    EXPECT_EQ(r.out, "g.nc\nold\n");
  }
}

}  // namespace
}  // namespace kelvor::cli

#endif  // KELVOR_TEST_GDAL
