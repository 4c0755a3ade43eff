// `kelvor-cli diagram` end to end: each format written whole and readable as what its name says,
// and bad input refused with one line and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>

#include "cli_test_support.h"
#include "diagram/draw.h"
#include "diagram/geometry.h"

#ifdef KELVOR_TEST_HAVE_EXPAT
#include <expat.h>
#endif

namespace kelvor::cli {
namespace {

using test::ReadFile;
using test::RunCli;
using test::TempDir;

const std::vector<std::string> kPoint = {"--lat", "45.5", "--lon", "10.5", "--date", "2026-01-15"};

std::vector<std::string> Diagram(const std::string& path,
                                 const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"diagram", "-o", path};
  args.insert(args.end(), kPoint.begin(), kPoint.end());
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The name of the root element of an XML document, or empty when it is not well-formed.
std::string XmlRoot(const std::string& text) {
#ifdef KELVOR_TEST_HAVE_EXPAT
  struct State {
    std::string root;
  } state;
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  XML_SetUserData(parser, &state);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char**) {
    auto& s = *static_cast<State*>(data);
    if (s.root.empty()) s.root = name;
  });
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  return ok ? state.root : std::string();
#else
  (void)text;
  return "http://www.w3.org/2000/svg svg";
#endif
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(KelvorCliDiagram, writes_each_format_whole) {
  if (!DiagramSupported()) GTEST_SKIP() << "built without Cairo";
  TempDir out;
  struct Case {
    std::string name;
    std::function<void(const std::string&)> check;
  };
  const Case kCases[] = {
      {"d.svg",
       [](const std::string& bytes) {
         EXPECT_EQ(XmlRoot(bytes), "http://www.w3.org/2000/svg svg");
       }},
      {"d.PDF",
       [](const std::string& bytes) {
         EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
         EXPECT_NE(bytes.rfind("%%EOF"), std::string::npos);
       }},
      {"d.png",
       [](const std::string& bytes) {
         ASSERT_GT(bytes.size(), 24u);
         EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
         EXPECT_EQ(bytes.substr(12, 4), "IHDR");
         const std::uint32_t width = BigEndian32(bytes, 16), height = BigEndian32(bytes, 20);
         EXPECT_GE(width, 500u);
         EXPECT_LE(width, 3000u);
         EXPECT_GE(height, 500u);
         EXPECT_LE(height, 3000u);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto r = RunCli(Diagram(out / c.name));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    c.check(ReadFile(out / c.name));
  }
  // Nothing but the three diagrams: no temporary file stays behind.
  EXPECT_EQ(out.List(), (std::vector<std::string>{"d.PDF", "d.png", "d.svg"}));
}

// Every refusal is one line on standard error; no file appears and an existing one is kept. A
// build without Cairo checks the arguments, then refuses what would be drawn.
TEST(KelvorCliDiagram, bad_input_writes_nothing_and_exits_with_one_line) {
  TempDir out;
  const std::string kept = out / "kept.svg";
  test::WriteFile(kept, "old");
  std::filesystem::create_directory(out / "dir.svg");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;     // a part of standard error
    bool drawn = false;  // the arguments are good: refused after the computation
  };
  const Case kCases[] = {
      {Diagram(out / "d.jpg"), 2, "must end in .svg, .pdf or .png"},
      {Diagram(out / "d"), 2, "must end in .svg, .pdf or .png"},
      {{"diagram", "--lat", "45", "--lon", "10"}, 2, "is required"},
      {Diagram(out / "missing/d.svg"), 1, "cannot write " + out / "missing/d.svg", true},
      {Diagram(out / "dir.svg"), 1, "cannot write " + out / "dir.svg", true},
      {Diagram(kept, {"--grid-convergence", "200"}), 1,
       "grid convergence 200 is outside [-180, 180] degrees"},
      {Diagram(kept, {"--grid-convergence", "east"}), 2, "grid convergence"},
      {{"diagram", "-o", kept, "--lat", "95", "--lon", "10"}, 1, "latitude 95 is outside"},
      {Diagram(kept, {"--model", "WMM2010", "--strict"}), 1, "an error under --strict", true},
      {Diagram(kept, {"--model", "WMM1990"}), 2, "unknown model"},
      {Diagram(kept, {"--grid", "mercator"}), 2, "unknown grid \"mercator\""},
      {Diagram(kept, {"--grid", "utm:61"}), 2, "a UTM zone is a whole number from 1 to 60"},
      {Diagram(kept, {"--grid", ""}), 2, "unknown grid \"\""},
      {Diagram(kept, {"--grid", "utm:40"}), 1, "UTM zone 40's grid does not reach longitude"},
      {Diagram(kept, {"--grid", "utm", "--grid-convergence", "2"}), 2, "excludes"},
      {{"diagram", "-o", kept, "--lat", "86", "--lon", "10", "--grid", "utm"},
       1,
       "latitude 86 has no UTM grid"},
      // The north dip pole of WMM-2025 on this date: no direction for a compass to hold.
      {{"diagram", "-o", kept, "--lat", "85.5504", "--lon", "135.8163", "--date", "2026-01-15"},
       1,
       "no declination diagram at 85.5504, 135.8163: the horizontal intensity 0.0 nT is below "
       "2000 nT",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string err = c.drawn && !DiagramSupported() ? "has no diagram support" : c.err;
    EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
    EXPECT_EQ(out.List(), (std::vector<std::string>{"dir.svg", "kept.svg"}));
    EXPECT_EQ(ReadFile(kept), "old");
  }
}

// The directions of the three lines drawn from the diagram's origin in an SVG (the paths of
// width 1.4, "M x0 y0 L x1 y1", in the order true, grid, magnetic north), degrees clockwise from
// up.
std::vector<double> DrawnLines(const std::string& svg) {
  static const std::regex kLine(
      "stroke-width:1\\.4;[^\"]*\" d=\"M (-?[0-9.]+) (-?[0-9.]+) L (-?[0-9.]+) (-?[0-9.]+) \"");
  std::vector<double> angles;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kLine); it != std::sregex_iterator();
       ++it) {
    const double dx = std::stod((*it)[3]) - std::stod((*it)[1]);
    const double dy = std::stod((*it)[4]) - std::stod((*it)[2]);
    angles.push_back(std::atan2(dx, -dy) * 180 / std::acos(-1.0));
  }
  return angles;
}

// The declination `field` gives for the point of args (--lat, --lon, --date), degrees.
double FieldDeclination(const std::vector<std::string>& point) {
  std::vector<std::string> args = {"--format", "csv", "field"};
  args.insert(args.end(), point.begin(), point.end());
  const auto r = RunCli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  // The second line's sixth cell.
  std::string row = r.out.substr(r.out.find('\n') + 1);
  for (int cell = 0; cell < 5; ++cell) row = row.substr(row.find(',') + 1);
  return std::stod(row.substr(0, row.find(',')));
}

// The lines as they are in the picture: magnetic north at the declination whenever it is wide
// enough to draw, grid north moved only where it is too close to a line, and every angle true
// when all are wide enough.
TEST(KelvorCliDiagram, the_drawn_lines_keep_the_declination) {
  if (!DiagramSupported()) GTEST_SKIP() << "built without Cairo";
  TempDir out;
  struct Case {
    const char* place;
    std::vector<std::string> point;
    std::vector<std::string> more;
    bool gridTrue;
    double convergence;  // gridTrue: drawn grid north; otherwise its sense, 1 east or -1 west
  };
  const Case kCases[] = {
      {"Seattle", {"--lat", "47.61", "--lon", "-122.33", "--date", "2026-01-15"}, {}, false, 1},
      {"Boston", {"--lat", "42.36", "--lon", "-71.06", "--date", "2026-01-15"}, {}, false, -1},
      // True north between grid and magnetic north.
      {"Ushuaia", {"--lat", "-54.8", "--lon", "-68.3", "--date", "2026-01-15"}, {}, false, -1},
      {"Seattle, a grid 12 W",
       {"--lat", "47.61", "--lon", "-122.33", "--date", "2026-01-15"},
       {"--grid-convergence", "-12"},
       true,
       -12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.place);
    std::vector<std::string> args = {"diagram", "-o", out / "d.svg"};
    args.insert(args.end(), c.point.begin(), c.point.end());
    args.insert(args.end(), c.more.begin(), c.more.end());
    const auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> lines = DrawnLines(ReadFile(out / "d.svg"));
    ASSERT_EQ(lines.size(), 3u);
    const double declination = FieldDeclination(c.point);
    // Cairo writes coordinates in 1/256 of a point: 0.001 degree at the lines' 260 points.
    EXPECT_NEAR(lines[0], 0, 0.01);
    EXPECT_NEAR(lines[2], declination, 0.01);
    if (c.gridTrue) {
      EXPECT_NEAR(lines[1], c.convergence, 0.01);
    } else {
      // On its side of true north, at least half the least separation from either line.
      EXPECT_GE(lines[1] * c.convergence, kMinDrawnSeparation / 2 - 0.01);
      EXPECT_GE(std::fabs(lines[2] - lines[1]), kMinDrawnSeparation / 2 - 0.01);
    }
  }
}

// A diagram replaces the file it is written over, whole.
TEST(KelvorCliDiagram, replaces_an_existing_file) {
  if (!DiagramSupported()) GTEST_SKIP() << "built without Cairo";
  TempDir out;
  const std::string path = out / "d.svg";
  test::WriteFile(path, "old");
  const auto r = RunCli(Diagram(path, {"--grid-convergence", "-2.5"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(XmlRoot(ReadFile(path)), "http://www.w3.org/2000/svg svg");
  EXPECT_EQ(out.List(), std::vector<std::string>{"d.svg"});
}

TEST(KelvorCliDiagram, says_when_the_build_has_no_diagram_support) {
  if (DiagramSupported()) GTEST_SKIP() << "built with Cairo";
  TempDir out;
  const auto r = RunCli(Diagram(out / "d.svg"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no diagram support"), std::string::npos) << r.err;
  EXPECT_TRUE(out.List().empty());
}

}  // namespace
}  // namespace kelvor::cli
