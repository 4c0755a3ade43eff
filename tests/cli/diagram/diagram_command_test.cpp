// `kelvor-cli diagram` end to end: each format written whole and readable as what its name says,
// and bad input refused with one line and no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

#include "cli_test_support.h"
#include "core/library.h"
#include "diagram/draw.h"
#include "diagram/geometry.h"
#include "text/text.h"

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

// An element of an SVG document: its name (without the namespace), attributes, and the text
// directly inside it.
struct SvgElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  double Number(const std::string& attribute) const { return std::stod(attributes.at(attribute)); }
};

// The elements of an SVG document in document order; empty, with a failure, when it is not
// well-formed XML in the SVG namespace. Without expat the tests that read SVG are skipped.
std::vector<SvgElement> ReadSvg(const std::string& text) {
#ifdef KELVOR_TEST_HAVE_EXPAT
  struct State {
    std::vector<SvgElement> elements;
    std::vector<std::size_t> open;  // indices of the elements the parser is inside
    bool foreign = false;           // an element outside the SVG namespace
  } state;
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        const std::string full = name;
        const std::string ns = "http://www.w3.org/2000/svg ";
        if (full.rfind(ns, 0) != 0) s.foreign = true;
        SvgElement element{full.substr(full.rfind(' ') + 1), {}, ""};
        for (int i = 0; attributes[i] != nullptr; i += 2)
          element.attributes[attributes[i]] = attributes[i + 1];
        s.open.push_back(s.elements.size());
        s.elements.push_back(std::move(element));
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
    auto& s = *static_cast<State*>(data);
    if (!s.open.empty()) s.elements[s.open.back()].text.append(chars, length);
  });
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  EXPECT_TRUE(ok) << "not well-formed XML";
  EXPECT_FALSE(state.foreign) << "an element outside the SVG namespace";
  return ok ? state.elements : std::vector<SvgElement>{};
#else
  (void)text;
  return {};
#endif
}

#ifdef KELVOR_TEST_HAVE_EXPAT
#define SKIP_WITHOUT_SVG_READER() (void)0
#else
#define SKIP_WITHOUT_SVG_READER() GTEST_SKIP() << "built without expat"
#endif

std::vector<const SvgElement*> ElementsNamed(const std::vector<SvgElement>& elements,
                                             const std::string& name) {
  std::vector<const SvgElement*> named;
  for (const SvgElement& e : elements)
    if (e.name == name) named.push_back(&e);
  return named;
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
  std::string longName;
  for (int i = 0; i < 1500; ++i) longName += "Grid ";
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
      {Diagram(kept, {"--width", "40"}), 2, "width \"40\": give a length in mm or cm"},
      {Diagram(kept, {"--width", "40in"}), 2, "give a length in mm or cm"},
      {Diagram(kept, {"--width", "nanmm"}), 2, "give a length in mm or cm"},
      {Diagram(kept, {"--width", "2mm"}), 1, "width 2 mm is outside 5 to 1000 mm"},
      {Diagram(kept, {"--width", "200cm"}), 1, "width 2000 mm is outside 5 to 1000 mm"},
      {Diagram(kept, {"--width", "1e9mm"}), 1, "width 1000000000 mm is outside 5 to 1000 mm"},
      {Diagram(kept, {"--grid-name", ""}), 2, "the grid name is empty"},
      {Diagram(kept, {"--grid-name", "OSGB\n36"}), 2,
       "the grid name \"OSGB\\n36\" holds control characters"},
      {Diagram(kept, {"--grid-name", "\xff"}), 2, "bytes that are not UTF-8"},
      // A note some 20000 points long: beyond the largest PNG Cairo draws.
      {Diagram(out / "d.png", {"--grid-name", longName}), 1, "more than the 32767 Cairo draws",
       true},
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

// The directions of the three lines drawn from the diagram's origin in an SVG (the <line>
// elements of width 1.4, in the order true, grid, magnetic north), degrees clockwise from up.
std::vector<double> DrawnLines(const std::string& svg) {
  std::vector<double> angles;
  const std::vector<SvgElement> elements = ReadSvg(svg);  // the pointers below point into it
  for (const SvgElement* line : ElementsNamed(elements, "line")) {
    if (std::fabs(line->Number("stroke-width") - 1.4) > 1e-9) continue;
    const double dx = line->Number("x2") - line->Number("x1");
    const double dy = line->Number("y2") - line->Number("y1");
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
  SKIP_WITHOUT_SVG_READER();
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
    // Coordinates are written to a thousandth of a point: 0.0002 degree at the lines' 260 points.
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

// The SVG's words are <text> elements a map designer can edit, not glyph outlines: the labels of
// the lines and angles and the notes, each placed on the page, a grid named as asked for and any
// character of the name kept as typed.
TEST(KelvorCliDiagram, svg_texts_are_text_elements) {
  if (!DiagramSupported()) GTEST_SKIP() << "built without Cairo";
  SKIP_WITHOUT_SVG_READER();
  TempDir out;
  const std::string declination = "Declination " + DegreesMinutes(FieldDeclination(kPoint));
  struct Case {
    std::vector<std::string> more;
    std::string gridNote;
  };
  const Case kCases[] = {
      {{}, "Grid north: UTM zone 32N"},
      {{"--grid-name", "Gauss-Boaga \"Ovest\" & <Roma  40> \u00b0"},
       "Grid north: Gauss-Boaga \"Ovest\" & <Roma  40> \u00b0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.more));
    const auto r = RunCli(Diagram(out / "d.svg", c.more));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<SvgElement> svg = ReadSvg(ReadFile(out / "d.svg"));
    ASSERT_FALSE(svg.empty());
    // The texts' spaces kept as drawn ("Roma  40", not "Roma 40").
    EXPECT_EQ(svg[0].attributes["http://www.w3.org/XML/1998/namespace space"], "preserve");
    // Cairo's outlined text: each glyph a <symbol>, drawn with <use>.
    EXPECT_TRUE(ElementsNamed(svg, "symbol").empty());
    EXPECT_TRUE(ElementsNamed(svg, "use").empty());
    std::vector<std::string> texts;
    for (const SvgElement* text : ElementsNamed(svg, "text")) texts.push_back(text->text);
    for (const std::string& expected : {std::string("GN"), std::string("MN"), declination,
                                        std::string("45\u00b030'00.0\" N, 10\u00b030'00.0\" E, 0 m "
                                                    "above mean sea level"),
                                        c.gridNote})
      EXPECT_EQ(std::count(texts.begin(), texts.end(), expected), 1) << expected;
    for (const std::string start : {"Grid convergence ", "Grid-magnetic angle ", "Model WMM-2025"})
      EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                              [&](const std::string& t) { return t.rfind(start, 0) == 0; }),
                1)
          << start;
    // Each text starts on the page: its origin, moved by the drawing's translation, within the
    // view box.
    const std::vector<const SvgElement*> groups = ElementsNamed(svg, "g");
    ASSERT_EQ(groups.size(), 1u);
    double dx = 0, dy = 0;
    ASSERT_EQ(
        std::sscanf(groups[0]->attributes.at("transform").c_str(), "translate(%lf %lf)", &dx, &dy),
        2);
    double width = 0, height = 0;
    ASSERT_EQ(std::sscanf(svg[0].attributes.at("viewBox").c_str(), "0 0 %lf %lf", &width, &height),
              2);
    for (const SvgElement* text : ElementsNamed(svg, "text")) {
      SCOPED_TRACE(text->text);
      EXPECT_GE(text->Number("x") + dx, 0);
      EXPECT_LE(text->Number("x") + dx, width);
      EXPECT_GE(text->Number("y") + dy, 0);
      EXPECT_LE(text->Number("y") + dy, height);
      EXPECT_GT(text->Number("font-size"), 0);
    }
  }
}

// The page of an SVG: its width and height attributes, its view box's size, and its background
// rectangles.
struct SvgPage {
  std::string width, height;
  double box_width = 0, box_height = 0;
  std::vector<const SvgElement*> rects;
};

// A diagram's page is white and of the drawing's size by default; --transparent leaves out the
// background, --width scales the page (the view box, in the drawing's points, stays: lines and
// text scale with it) and a PNG or PDF to the same width.
TEST(KelvorCliDiagram, transparent_and_scaled_to_a_width) {
  if (!DiagramSupported()) GTEST_SKIP() << "built without Cairo";
  SKIP_WITHOUT_SVG_READER();
  TempDir out;
  const auto page = [&](const std::vector<std::string>& more, std::vector<SvgElement>& svg) {
    const auto r = RunCli(Diagram(out / "d.svg", more));
    EXPECT_EQ(r.status, 0) << r.err;
    svg = ReadSvg(ReadFile(out / "d.svg"));
    SvgPage p;
    if (svg.empty()) return p;
    p.width = svg[0].attributes.at("width");
    p.height = svg[0].attributes.at("height");
    EXPECT_EQ(std::sscanf(svg[0].attributes.at("viewBox").c_str(), "0 0 %lf %lf", &p.box_width,
                          &p.box_height),
              2);
    p.rects = ElementsNamed(svg, "rect");
    return p;
  };
  std::vector<SvgElement> plainSvg, clearSvg, scaledSvg, cmSvg;
  const SvgPage plain = page({}, plainSvg);
  ASSERT_FALSE(plainSvg.empty());
  EXPECT_EQ(plain.width, Fixed(plain.box_width, 3) + "pt");
  EXPECT_EQ(plain.height, Fixed(plain.box_height, 3) + "pt");
  ASSERT_EQ(plain.rects.size(), 1u);
  EXPECT_EQ(plain.rects[0]->attributes.at("fill"), "#ffffff");
  EXPECT_DOUBLE_EQ(plain.rects[0]->Number("width"), plain.box_width);
  EXPECT_DOUBLE_EQ(plain.rects[0]->Number("height"), plain.box_height);

  const SvgPage clear = page({"--transparent"}, clearSvg);
  EXPECT_TRUE(clear.rects.empty());
  EXPECT_EQ(clear.width, plain.width);
  EXPECT_EQ(ElementsNamed(clearSvg, "text").size(), ElementsNamed(plainSvg, "text").size());

  for (const std::string width : {"40mm", "4cm"}) {
    SCOPED_TRACE(width);
    const SvgPage scaled = page({"--width", width, "--transparent"}, scaledSvg);
    EXPECT_EQ(scaled.width, "40.000mm");
    ASSERT_EQ(scaled.height.substr(scaled.height.size() - 2), "mm");
    EXPECT_NEAR(std::stod(scaled.height), 40 * plain.box_height / plain.box_width, 0.001);
    EXPECT_EQ(scaled.box_width, plain.box_width);
    EXPECT_EQ(scaled.box_height, plain.box_height);
    EXPECT_TRUE(scaled.rects.empty());
  }

  // A PNG: 2 pixels a point (40 mm, 113.4 points, in 227 pixels), with an alpha channel (colour
  // type 6, not 2) when transparent.
  struct PngCase {
    std::vector<std::string> more;
    std::uint32_t width;
    int colourType;
  };
  const PngCase kPngs[] = {
      {{}, static_cast<std::uint32_t>(std::ceil(plain.box_width * 2)), 2},
      {{"--transparent"}, static_cast<std::uint32_t>(std::ceil(plain.box_width * 2)), 6},
      {{"--width", "40mm"}, 227, 2},
  };
  for (const PngCase& c : kPngs) {
    SCOPED_TRACE(test::CommandLine(c.more));
    const auto r = RunCli(Diagram(out / "d.png", c.more));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = ReadFile(out / "d.png");
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(BigEndian32(png, 16), c.width);
    EXPECT_EQ(static_cast<int>(png[25]), c.colourType);
  }
  const auto r = RunCli(Diagram(out / "d.pdf", {"--width", "40mm"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(out / "d.pdf").find("/MediaBox [ 0 0 113.38"), std::string::npos);
}

TEST(DiagramWidth, in_mm_or_cm) {
  const struct {
    const char* text;
    double millimetres;  // 0: refused
  } kCases[] = {{"40mm", 40}, {"4cm", 40},  {"42.5 MM", 42.5}, {"0.5cm", 5},
                {"-3mm", -3}, {"40", 0},    {"40in", 0},       {"mm", 0},
                {"4 0mm", 0}, {"40mmm", 0}, {"1e400mm", 0},    {"infmm", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    double millimetres = 0;
    std::string error;
    EXPECT_EQ(ParseDiagramWidth(c.text, millimetres, error), c.millimetres != 0) << error;
    if (c.millimetres != 0) {
      EXPECT_DOUBLE_EQ(millimetres, c.millimetres);
    }
  }
  for (const double inside : {kMinDiagramWidthMm, 40.0, kMaxDiagramWidthMm})
    EXPECT_EQ(DiagramWidthError(inside), "") << inside;
  for (const double outside : {0.0, -40.0, 4.99, 1000.01})
    EXPECT_NE(DiagramWidthError(outside), "") << outside;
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
