// kelvor-cli map: the contour lines it writes as GeoJSON against the grid they were traced on,
// the pictures, and the files and errors around them. The map tests that run GMT are skipped in a
// build without GMT, where the command's own message is tested instead. No picture is compared
// pixel by pixel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "cli_test_support.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "geomag/grid_axes.h"
#include "map/gmt_session.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;
using test::Lines;
using test::ReadFile;
using test::RunCli;
using test::ScopedTmpdir;
using test::TempDir;
namespace fs = std::filesystem;

// ---- Maps drawn with GMT ----

#define SKIP_WITHOUT_GMT() \
  if (!MapSupported()) GTEST_SKIP() << "this build has no GMT"

// Grid values by node, read from `kelvor-cli grid --format json`.
class NodeGrid {
 public:
  NodeGrid(const std::string& region, double step, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--format",           "json",   "grid",
                                     "--region=" + region, "--step", Shortest(step)};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const RegionResult parsed = ParseRegion(region);
    std::string error;
    EXPECT_TRUE(GridAxesOf(parsed.region, step, m_axes, error)) << error;
    for (const auto& line : Lines(r.out)) m_values.push_back(json::parse(line)["declination"]);
    EXPECT_EQ(m_values.size(), m_axes.Nodes());
  }
  bool ok() const { return m_values.size() == m_axes.Nodes() && m_axes.Nodes() > 0; }

  // The cell holding (lon, lat): its four corners, north-west first, clockwise.
  struct Cell {
    double nw, ne, se, sw;
    double s, t;  // position in the cell from its south-west corner, 0..1
  };
  Cell At(double lon, double lat) const {
    const double x = (lon - m_axes.west) / m_axes.lon_step;
    const double y = (m_axes.north - lat) / m_axes.lat_step;
    const int column = std::clamp(static_cast<int>(std::floor(x)), 0, m_axes.columns - 2);
    const int row = std::clamp(static_cast<int>(std::floor(y)), 0, m_axes.rows - 2);
    return {Value(row, column),
            Value(row, column + 1),
            Value(row + 1, column + 1),
            Value(row + 1, column),
            x - column,
            1 - (y - row)};
  }
  // The grid line a contour vertex lies on: the two nodes of its edge and its position from a to
  // b; nothing when the point is not on a grid line.
  struct Edge {
    double a, b, f;
  };
  std::optional<Edge> EdgeAt(double lon, double lat) const {
    const double x = (lon - m_axes.west) / m_axes.lon_step;
    const double y = (m_axes.north - lat) / m_axes.lat_step;
    const auto onLine = [](double v) { return std::fabs(v - std::round(v)) < 1e-5; };
    if (onLine(x)) {
      const int column = std::clamp(static_cast<int>(std::lround(x)), 0, m_axes.columns - 1);
      const int row = std::clamp(static_cast<int>(std::floor(y)), 0, m_axes.rows - 2);
      return Edge{Value(row, column), Value(row + 1, column), y - row};
    }
    if (onLine(y)) {
      const int row = std::clamp(static_cast<int>(std::lround(y)), 0, m_axes.rows - 1);
      const int column = std::clamp(static_cast<int>(std::floor(x)), 0, m_axes.columns - 2);
      return Edge{Value(row, column), Value(row, column + 1), x - column};
    }
    return std::nullopt;
  }
  // The bilinear interpolation of the four corners.
  static double Interpolate(const Cell& c) {
    return (1 - c.s) * (1 - c.t) * c.sw + c.s * (1 - c.t) * c.se + (1 - c.s) * c.t * c.nw +
           c.s * c.t * c.ne;
  }

 private:
  double Value(int row, int column) const {
    return m_values[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_axes.columns) +
                    static_cast<std::size_t>(column)];
  }

  GridAxes m_axes;
  std::vector<double> m_values;
};

// Checks every line of a GeoJSON contour file against the grid it was traced on: each vertex lies
// on a grid line between two nodes that straddle its level without jumping through south, at
// the place where the line's linear interpolation takes the level (only float rounding remains);
// and each segment's midpoint, inside a cell, lies within the bilinear surface's departure from a
// straight chord of the level (a quarter of the cell's twist nw - ne + se - sw). Returns the
// number of vertices on each level in vertices.
void CheckContours(const json& collection, const NodeGrid& grid, std::map<double, int>& vertices) {
  for (const auto& feature : collection["features"]) {
    const double level = feature["properties"]["value"];
    const json& geometry = feature["geometry"];
    std::vector<json> pieces;
    if (geometry["type"] == "LineString")
      pieces.push_back(geometry["coordinates"]);
    else
      for (const auto& piece : geometry["coordinates"]) pieces.push_back(piece);
    for (const auto& piece : pieces) {
      EXPECT_GE(piece.size(), 2u);
      for (std::size_t i = 0; i < piece.size(); ++i) {
        const double lon = piece[i][0], lat = piece[i][1];
        ASSERT_EQ(piece[i].size(), 2u);
        ASSERT_TRUE(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90) << lon << ", " << lat;
        const auto edge = grid.EdgeAt(lon, lat);
        ASSERT_TRUE(edge) << "vertex off the grid lines at " << lon << ", " << lat;
        EXPECT_LE(std::fabs(edge->a - edge->b), 180)
            << "through the jump at " << lon << ", " << lat;
        EXPECT_LE(std::min(edge->a, edge->b), level + 1e-4)
            << level << " at " << lon << ", " << lat;
        EXPECT_GE(std::max(edge->a, edge->b), level - 1e-4)
            << level << " at " << lon << ", " << lat;
        EXPECT_NEAR(edge->a + edge->f * (edge->b - edge->a), level, 2e-3) << lon << ", " << lat;
        ++vertices[level];
        if (i + 1 < piece.size()) {
          const double midLon = (lon + piece[i + 1][0].get<double>()) / 2;
          const double midLat = (lat + piece[i + 1][1].get<double>()) / 2;
          const NodeGrid::Cell mid = grid.At(midLon, midLat);
          const double twist = std::fabs(mid.nw - mid.ne + mid.se - mid.sw);
          EXPECT_NEAR(NodeGrid::Interpolate(mid), level, twist / 4 + 2e-3)
              << "midpoint " << midLon << ", " << midLat;
        }
      }
    }
  }
}

TEST(KelvorCliMap, regional_contours_lie_where_the_grid_takes_their_values) {
  SKIP_WITHOUT_GMT();
  TempDir dir;
  const std::vector<std::string> when = {"--decimal-year", "2026", "--model", "WMM2025"};
  std::vector<std::string> args = {"map",
                                   "-o",
                                   dir / "china.png",
                                   "--region",
                                   "73/135/18/54",
                                   "--step",
                                   "0.5",
                                   "--interval",
                                   "1",
                                   "--contours-geojson",
                                   dir / "china.geojson"};
  args.insert(args.end(), when.begin(), when.end());
  const auto r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir / "china.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"china.geojson", "china.png"}));

  const NodeGrid grid("73/135/18/54", 0.5, when);
  ASSERT_TRUE(grid.ok());
  const json collection = json::parse(ReadFile(dir / "china.geojson"));
  EXPECT_EQ(collection["kelvor"]["model"]["name"], "WMM-2025");
  std::map<double, int> vertices;
  CheckContours(collection, grid, vertices);
  // The agonic line crosses the region from Tibet to Mongolia (about 86 E at 25 N, 94 E at
  // 40 N), and the declination runs from about -12 to +9 degrees.
  ASSERT_TRUE(vertices.contains(0));
  EXPECT_GT(vertices.at(0), 50);
  EXPECT_TRUE(vertices.contains(-10));
  EXPECT_TRUE(vertices.contains(5));
  EXPECT_FALSE(vertices.contains(-20));
}

TEST(KelvorCliMap, global_contours_stop_at_the_jump_through_south) {
  SKIP_WITHOUT_GMT();
  TempDir dir;
  const std::vector<std::string> when = {"--date", "2026-01-01"};
  std::vector<std::string> args = {
      "map",        "-o", dir / "world.pdf",    "--global",        "--step", "2",
      "--interval", "20", "--contours-geojson", dir / "world.json"};
  args.insert(args.end(), when.begin(), when.end());
  const auto r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "world.pdf").substr(0, 5), "%PDF-");

  const NodeGrid grid("-180/180/-90/90", 2, when);
  ASSERT_TRUE(grid.ok());
  const json collection = json::parse(ReadFile(dir / "world.json"));
  EXPECT_EQ(collection["kelvor"]["date"], "2026-01-01");
  std::map<double, int> vertices;
  CheckContours(collection, grid, vertices);
  for (const double level : {-160.0, -20.0, 0.0, 20.0, 160.0})
    EXPECT_TRUE(vertices.contains(level)) << level;
  EXPECT_FALSE(vertices.contains(180));
  EXPECT_FALSE(vertices.contains(-180));
}

// Two maps drawn at once, each GMT session in its own directory under TMPDIR: both complete, and
// neither leaves anything behind in TMPDIR or beside its output.
TEST(KelvorCliMap, concurrent_maps_keep_apart_and_leave_nothing_behind) {
  SKIP_WITHOUT_GMT();
  TempDir tmp, out;
  const ScopedTmpdir scoped(tmp.path().string());
  std::vector<pid_t> children;
  for (const char* name : {"a", "b"}) {
    const std::vector<std::string> args = {test::kCliPath,
                                           "map",
                                           "-o",
                                           out / (std::string(name) + ".png"),
                                           "--region",
                                           "0/40/30/60",
                                           "--step",
                                           "1",
                                           "--date",
                                           "2026-03-01",
                                           "--contours-geojson",
                                           out / (std::string(name) + ".json")};
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (tmp / (std::string(name) + ".err")).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, test::kCliPath.c_str(), &actions, nullptr, argv.data(), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    children.push_back(pid);
  }
  for (const pid_t pid : children) EXPECT_EQ(test::WaitCli(pid, test::kCommandGuardSeconds), 0);
  EXPECT_EQ(ReadFile(tmp / "a.err"), "");
  EXPECT_EQ(ReadFile(tmp / "b.err"), "");
  EXPECT_EQ(tmp.List(), (std::vector<std::string>{"a.err", "b.err"}));
  EXPECT_EQ(out.List(), (std::vector<std::string>{"a.json", "a.png", "b.json", "b.png"}));
  EXPECT_EQ(ReadFile(out / "a.json"), ReadFile(out / "b.json"));
}

TEST(KelvorCliMap, bad_input_writes_nothing_and_exits_with_one_line) {
  SKIP_WITHOUT_GMT();
  TempDir tmp, out, fifoDir;
  const ScopedTmpdir scoped(tmp.path().string());
  const std::string png = out / "map.png";
  // A FIFO without a reader: refused at once, not after a reader has come.
  ASSERT_EQ(::mkfifo((fifoDir / "c.gpkg").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error, or a part of it after "~"
  };
  const Case kCases[] = {
      {{"map", "-o", png, "--step", "10", "--contours", fifoDir / "c.gpkg"},
       1,
       "~a GeoPackage needs a regular file"},
      {{"map", "-o", out / "map.svg"}, 2, "~must end in .png, .pdf or .tif"},
      {{"map", "-o", png, "--difference", "WMM2099"},
       2,
       "kelvor-cli: error: --difference: unknown model \"WMM2099\"; choose auto, auto-hr or one "
       "of IGRF14, WMM2010, WMM2015, WMM2015v2, WMM2020, WMM2025, WMMHR2025\n"},
      {{"map", "-o", png, "--difference", "WMM2025", "--contours", out / "c.geojson"},
       2,
       "~excludes"},
      {{"map"}, 2, "~is required"},
      {{"map", "-o", png, "--global", "--region", "0/10/0/10"}, 2, "~excludes"},
      {{"map", "-o", png, "--contours-geojson", png}, 2, "~names the same file as -o"},
      {{"map", "-o", out / "missing/map.png", "--step", "10"},
       1,
       "~cannot write " + out / "missing/map.png"},
      {{"map", "-o", png, "--region", "0/10/0/100"},
       1,
       "kelvor-cli: error: region: latitude 100 is outside [-90, 90]\n"},
      {{"map", "-o", png, "--step", "0.01"},
       1,
       "kelvor-cli: error: --step 0.01 gives 36001 x 18001 nodes; a map takes at most 4000000 "
       "(use a larger step)\n"},
      {{"map", "-o", png, "--step", "10", "--interval", "0"},
       1,
       "kelvor-cli: error: --interval 0 is not a positive number\n"},
      {{"map", "-o", png, "--step", "10", "--interval", "0.1", "--date", "2026-01-01"},
       1,
       "~contour levels over this map; at most 1000"},
      {{"map", "-o", png, "--step", "10", "--decimal-year", "2016", "--model", "WMM2010",
        "--strict"},
       1,
       "~outside the validity of WMM-2010 (2010 to 2015), an error under --strict"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    if (c.err[0] == '~')
      EXPECT_NE(r.err.find(c.err.substr(1)), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(out.List().empty());
    EXPECT_TRUE(tmp.List().empty());
  }
}

// Regions too small for their step or to be drawn, absurd intervals and heights are refused
// before any work, in a build with GMT or without it.
TEST(KelvorCliMap, refuses_degenerate_regions_and_absurd_numbers_up_front) {
  TempDir out;
  const std::string png = out / "map.png";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case kCases[] = {
      {{"map", "-o", png, "--region", "10/10.05/0/1", "--step", "0.1"},
       1,
       "kelvor-cli: error: region: west 10 to east 10.05 is narrower than the step 0.1 "
       "degrees\n"},
      {{"map", "-o", png, "--region", "0/10/5/5.0005", "--step", "0.0001"},
       1,
       "kelvor-cli: error: region: south 5 to north 5.0005 is narrower than 0.001 degrees, the "
       "smallest side a map draws\n"},
      {{"map", "-o", png, "--region", "0/10/5/5.5", "--step", "1"},
       1,
       "kelvor-cli: error: region: south 5 to north 5.5 is narrower than the step 1 degrees\n"},
      {{"map", "-o", png, "--region", "0/0.005/0/1"},
       1,
       "kelvor-cli: error: region: west 0 to east 0.005 is narrower than the step 0.01 degrees "
       "(the default for this region; give --step)\n"},
      {{"map", "-o", png, "--step", "10", "--interval", "1.1e19"},
       1,
       "kelvor-cli: error: --interval 1.1e+19 is larger than 1000000, the range of no element\n"},
      {{"map", "-o", png, "--step", "10", "--interval", "1000000.5"},
       1,
       "kelvor-cli: error: --interval 1000000.5 is larger than 1000000, the range of no "
       "element\n"},
      {{"map", "-o", png, "--step", "10", "--height=-6371000"},
       1,
       "kelvor-cli: error: height -6371000 m is outside -1000 km to 100000 km (-1000000 to "
       "100000000 m), not a place near the Earth\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(out.List().empty());
  }
}

// An interval so fine that its multiples near the map's values are not exact in doubles (or
// infinite) listed contour levels without end until memory ran out; it is refused once the values
// are known. The address space is limited, so that a regression fails instead of taking the
// machine's memory.
TEST(KelvorCliMap, refuses_an_interval_too_fine_for_the_values) {
  SKIP_WITHOUT_GMT();
  TempDir tmp, out;
  const std::string err = tmp / "stderr";
  for (const std::string interval : {"1e-320", "1e-12"}) {
    SCOPED_TRACE(interval);
    const int status =
        test::RunShell(test::MemoryGuard(2000000) +
                           "exec timeout -s KILL 300 \"$1\" map -o \"$2\" --step 30 "
                           "--element total_intensity --decimal-year 2026 --interval \"$3\"",
                       {test::kCliPath, out / "map.png", interval}, err);
    const std::string text = ReadFile(err);
    EXPECT_EQ(status, 1) << text;
    EXPECT_TRUE(text.starts_with("kelvor-cli: error: --interval " + interval +
                                 " is too fine for values up to "))
        << text;
    EXPECT_NE(text.find(" (a level is at most 1000000000000000 intervals from 0)"),
              std::string::npos)
        << text;
    EXPECT_TRUE(out.List().empty());
  }
}

// Numbers whose shortest form has an exponent ("1e+06", "1e+07") went into the map's subtitle,
// where GMT read the "+" as a modifier and failed; they are written in plain decimals.
TEST(KelvorCliMap, numbers_reach_gmt_without_an_exponent) {
  SKIP_WITHOUT_GMT();
  TempDir tmp, out;
  const ScopedTmpdir scoped(tmp.path().string());
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  const Case kCases[] = {
      {{"--element", "total_intensity", "--interval", "1000000"}, ""},
      {{"--height", "10000000", "--height-ref", "ellipsoid"},
       "kelvor-cli: warning: height 10000000 m above the ellipsoid is outside the domain of "
       "WMM-2025 at 91 of 91 nodes (-1 km to 850 km above the ellipsoid)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extra.front());
    std::vector<std::string> args = {"map", "-o", out / "map.png", "--step", "30", "--decimal-year",
                                     "2026"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(out.List(), std::vector<std::string>{"map.png"});
    std::filesystem::remove(out / "map.png");
  }
}

TEST(PlainDecimal, writes_every_number_without_an_exponent) {
  struct Case {
    double value;
    int digits;  // 0: every digit
    const char* text;
  };
  const Case kCases[] = {
      {1.1e19, 0, "11000000000000000000"},
      {1e-5, 0, "0.00001"},
      {-0.0, 0, "0"},
      {-127.7, 0, "-127.7"},
      {1e7, 0, "10000000"},
      {10.00000001, 0, "10.00000001"},
      {0.30000000000000004, 10, "0.3"},
      {1.1e19, 10, "11000000000000000000"},
      {-2.5e-7, 10, "-0.00000025"},
      {-1e-300 * 0, 10, "0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.digits == 0 ? PlainDecimal(c.value) : PlainDecimal(c.value, c.digits), c.text);
  }
}

TEST(KelvorCliMap, says_when_the_build_has_no_map_support) {
  if (MapSupported()) GTEST_SKIP() << "this build draws maps";
  TempDir out;
  const auto r = RunCli({"map", "-o", out / "map.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kelvor-cli: error: this build of kelvor-cli has no map support: it was built without "
            "GMT (install GMT's development files, e.g. Debian's libgmt-dev, and rebuild)\n");
  EXPECT_TRUE(out.List().empty());
}

// The picture and the GeoJSON are compared by what they resolve to (a relative name and ./name
// of a file not yet there, a link and the file it names), and they appear together or not at
// all: a GeoJSON that cannot be written leaves no picture.
// A difference map draws where two models differ, the high-resolution model's crust over the
// Kursk anomaly here; the same model twice draws a map of zeros, not a failure.
TEST(KelvorCliMap, draws_the_difference_of_two_models) {
  SKIP_WITHOUT_GMT();
  TempDir tmp, out;
  const ScopedTmpdir scoped(tmp.path().string());
  for (const auto& [model, subtracted] :
       {std::pair{"WMMHR2025", "WMM2025"}, std::pair{"WMM2025", "WMM2025"}}) {
    SCOPED_TRACE(std::string(model) + " minus " + subtracted);
    const std::string png = out / (std::string(model) + ".png");
    const auto r = RunCli({"map", "-o", png, "--model", model, "--difference", subtracted,
                           "--region", "33/41/48/54", "--step", "0.5", "--date", "2026-01-01"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream file(png, std::ios::binary);
    std::string magic(8, '\0');
    file.read(magic.data(), 8);
    EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  }
  EXPECT_TRUE(tmp.List().empty());
}

TEST(KelvorCliMap, outputs_are_one_file_or_two_and_appear_together) {
  SKIP_WITHOUT_GMT();
  TempDir tmp, out;
  const ScopedTmpdir scoped(tmp.path().string());
  ASSERT_EQ(::symlink("target.png", (out / "link.png").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case kCases[] = {
      {{"map", "-o", "fresh.png", "--contours-geojson", "./fresh.png"},
       2,
       "kelvor-cli: error: --contours-geojson names the same file as -o: fresh.png\n"},
      {{"map", "-o", "link.png", "--contours-geojson", "target.png"},
       2,
       "kelvor-cli: error: --contours-geojson names the same file as -o: link.png\n"},
      {{"map", "-o", "map.png", "--region", "0/10/0/10", "--step", "1", "--contours-geojson",
        "/dev/full"},
       1,
       "kelvor-cli: error: cannot write /dev/full: No space left on device\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.back());
    test::ChildOptions options;
    options.cwd = out.path().string();
    const auto r = test::RunCliWith(c.args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(out.List(), std::vector<std::string>{"link.png"});
    EXPECT_TRUE(tmp.List().empty());
  }
}

// The parent and the name of every process.
void ReadProcesses(std::map<pid_t, pid_t>& parents, std::map<pid_t, std::string>& names) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::istringstream stat(test::ReadProcFile(entry.path() / "stat"));
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    const pid_t self = static_cast<pid_t>(std::stol(line.substr(0, open)));
    parents[self] = parent;
    names[self] = line.substr(open + 1, close - open - 1);
  }
}

// The pid of a Ghostscript process drawing for pid (its descendant), or 0.
pid_t GhostscriptUnder(pid_t pid) {
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> names;
  ReadProcesses(parents, names);
  for (const auto& [child, name] : names) {
    if (name != "gs") continue;
    // The drawing run (GMT's psconvert), not GMT asking for the version.
    const std::string cmdline = test::ReadProcFile("/proc/" + std::to_string(child) + "/cmdline");
    if (cmdline.find("-dBATCH") == std::string::npos) continue;
    for (pid_t p = parents[child]; p > 1; p = parents[p])
      if (p == pid) return child;
  }
  return 0;
}

// SIGINT or SIGTERM sent to kelvor-cli alone while Ghostscript draws stops the map: status
// 128 + signal, Ghostscript ended, GMT's directory and the temporary picture removed. A
// Ghostscript that never finishes stands in for a slow one: first on PATH, it answers GMT's
// --version and then waits.
TEST(KelvorCliMap, a_stop_signal_ends_ghostscript_and_leaves_nothing) {
  SKIP_WITHOUT_GMT();
  TempDir bin;
  // It waits to open a FIFO nobody writes: a wait without a child process that could outlive it.
  ASSERT_EQ(::mkfifo((bin / "hold").c_str(), 0600), 0);
  test::WriteFile(bin / "gs",
                  "#!/bin/sh\n"
                  "if [ \"$1\" = --version ]; then echo 10.00.0; exit 0; fi\n"
                  "read line < " +
                      (bin / "hold") + "\n");
  ::chmod((bin / "gs").c_str(), 0755);
  // Ends any stand-in still waiting when the test ends (one a failed run left behind): a writer
  // that opens and closes the FIFO ends its read, before the directory and the FIFO go.
  struct Release {
    std::string fifo;
    ~Release() {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  } const release{bin / "hold"};
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TempDir tmp, out, logs;
    const ScopedTmpdir scoped(tmp.path().string());
    ::setenv("PATH", (bin.path().string() + ":" + path).c_str(), 1);
    test::ChildOptions options;
    options.err = ::open((logs / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const pid_t pid =
        test::StartCli({"map", "-o", out / "map.png", "--region", "0/10/0/10", "--step", "1",
                        "--date", "2026-01-01", "--contours-geojson", out / "lines.geojson"},
                       options);
    ::close(options.err);
    ::setenv("PATH", path.c_str(), 1);
    pid_t gs = 0;
    // Until Ghostscript draws and kelvor-cli has its handler back from system(), which ignores
    // SIGINT while its program runs.
    for (int i = 0; i < 20000 && !(gs != 0 && test::Catches(pid, sig)); ++i) {  // a 20 s guard
      gs = GhostscriptUnder(pid);
      ::usleep(1000);
    }
    ::kill(pid, sig);
    const int status = test::WaitCli(pid);
    ASSERT_NE(gs, 0) << "Ghostscript was never seen running";
    EXPECT_EQ(status, 128 + sig);
    EXPECT_EQ(ReadFile(logs / "stderr"),
              "kelvor-cli: error: interrupted; " + (out / "map.png") + " was not written\n");
    bool gsEnded = false;
    for (int i = 0; i < 2000 && !gsEnded; ++i) {
      // Gone, or a zombie that its new parent has not reaped yet.
      std::istringstream stat(test::ReadProcFile("/proc/" + std::to_string(gs) + "/stat"));
      std::string line;
      gsEnded = !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
      if (!gsEnded) ::usleep(10000);
    }
    EXPECT_TRUE(gsEnded);
    if (!gsEnded) ::kill(gs, SIGKILL);  // the stand-in, left waiting
    EXPECT_TRUE(out.List().empty());
    EXPECT_TRUE(tmp.List().empty());
  }
}

// A drawing needs neither the network nor a working directory it may write, and leaves nothing in
// either. GMT's data server is never asked for its catalogue: a proxy that takes connections and
// never answers stands in for a network that lets a request in and nothing back (curl goes
// through it for any address, so a request shows as a connection waiting here), and a gmt.conf
// in the user's directory does not turn downloads back on. That directory is read-only: GMT's
// conversion writes its intermediate files into the working directory.
TEST(KelvorCliPictures, draw_offline_from_a_read_only_directory) {
  SKIP_WITHOUT_GMT();
  const int proxy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(proxy, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(proxy, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(proxy, 16), 0);
  ASSERT_EQ(::getsockname(proxy, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : kProxyVariables) {
    saved[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    ::setenv(name, url.c_str(), 1);
  }
  TempDir tmp, out, work;
  ::chmod(tmp.path().c_str(), 0777);
  ::chmod(out.path().c_str(), 0777);
  // GMT's settings of the user's own, which would let it download.
  test::WriteFile(work / "gmt.conf", "#\nGMT_AUTO_DOWNLOAD = on\nGMT_DATA_UPDATE_INTERVAL = 1d\n");
  ::chmod(work.path().c_str(), 0555);
  test::CliForAnyUser();  // its copy for the user nobody made before TMPDIR changes
  const ScopedTmpdir scoped(tmp.path().string());
  const std::vector<std::vector<std::string>> kCommands = {
      {"map", "-o", out / "map.png", "--region", "0/10/0/10", "--step", "2", "--date",
       "2026-01-01"},
      {"series", "--lat", "51.5", "--lon", "0", "--from", "2000-01-01", "--to", "2026-01-01",
       "--step", "1y", "--plot", out / "series.png"},
  };
  for (const auto& args : kCommands) {
    SCOPED_TRACE(args.front());
    test::ChildOptions options;
    options.cwd = work.path().string();
    options.as_user = true;
    const auto r = test::RunCliWith(args, options);
    EXPECT_EQ(r.status, 0) << "-1: still running after the guard time; " << r.err;
    const int asked = ::accept4(proxy, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_LT(asked, 0) << "a connection was made for " << args.front();
    if (asked >= 0) ::close(asked);
  }
  for (const auto& [name, value] : saved)
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  ::close(proxy);
  EXPECT_EQ(out.List(), (std::vector<std::string>{"map.png", "series.png"}));
  EXPECT_TRUE(tmp.List().empty());
  EXPECT_EQ(work.List(), std::vector<std::string>{"gmt.conf"});
}

}  // namespace
}  // namespace kelvor::cli
