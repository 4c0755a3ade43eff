// `contour --qml`: the QGIS style beside the contour file, well-formed XML that draws the agonic
// line apart and labels every line, or classes each band; written with the file or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli_test_support.h"
#include "gis/qml.h"

#if KELVOR_TEST_GDAL
#include <cpl_minixml.h>

#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

using test::RunCli;
using test::TempDir;

// CPLDestroyXMLNode frees a node with its children and its following siblings, so holding the
// first top-level node owns the whole document. The raw node pointers the tests gather point into
// that tree and must not outlive the Xml that holds it.
struct XmlCloser {
  void operator()(CPLXMLNode* node) const { CPLDestroyXMLNode(node); }
};
using Xml = std::unique_ptr<CPLXMLNode, XmlCloser>;

// The document's <qgis> element (after the DOCTYPE), or null when the text is not well-formed.
const CPLXMLNode* Root(const Xml& document) {
  // The parser returns the first top-level node, with the others as its siblings, hence the walk
  // along psNext. A null document skips the loop and gives null as well.
  for (const CPLXMLNode* node = document.get(); node != nullptr; node = node->psNext)
    if (node->eType == CXT_Element && std::string(node->pszValue) == "qgis") return node;
  return nullptr;
}

// The path may be dotted, as in "labeling.type", and its last part may name an attribute or a
// child element. A missing value becomes "(none)", because a std::string cannot be built from
// null; std::stod throws on that text, which fails the test.
std::string Attribute(const CPLXMLNode* node, const char* path) {
  const char* value = CPLGetXMLValue(node, path, nullptr);
  return value ? value : "(none)";
}

// Every element below node named `name`, depth first.
void Collect(const CPLXMLNode* node, const std::string& name,
             std::vector<const CPLXMLNode*>& found) {
  for (const CPLXMLNode* child = node->psChild; child != nullptr; child = child->psNext) {
    // In this tree attributes and text are children too, so they are skipped before the name is
    // compared.
    if (child->eType != CXT_Element) continue;
    if (name == child->pszValue) found.push_back(child);
    // The search goes on below a match, so nested elements of the same name are found too. Results
    // are appended in document order, which is what lets a test take rules[0] as the first rule.
    Collect(child, name, found);
  }
}

TEST(ContourStyle, marks_the_agonic_line_and_labels_every_line) {
  TempDir dir;
  const auto r = RunCli(
      {"contour", "--qml", "--region", "5/15/44/48", "--interval", "1", "-o", dir / "alps.gpkg"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The style takes the output's name with its ending replaced: alps.gpkg gives alps.qml.
  const Xml document(CPLParseXMLString(test::ReadFile(dir / "alps.qml").c_str()));
  const CPLXMLNode* root = Root(document);
  ASSERT_NE(root, nullptr) << "not well-formed";
  const CPLXMLNode* renderer = CPLGetXMLNode(root, "renderer-v2");
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(Attribute(renderer, "type"), "RuleRenderer");
  std::vector<const CPLXMLNode*> rules, symbols;
  Collect(renderer, "rule", rules);
  Collect(renderer, "symbol", symbols);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(Attribute(rules[0], "filter"), "\"value\" = 0");
  EXPECT_EQ(Attribute(rules[0], "label"), "Agonic line");
  EXPECT_EQ(Attribute(rules[1], "filter"), "ELSE");
  // The zero rule's symbol is drawn in the agonic green, wider than the others.
  const auto symbolOf = [&](const CPLXMLNode* rule) -> const CPLXMLNode* {
    // A rule refers to its symbol by name: the rule's "symbol" attribute equals the symbol's
    // "name".
    for (const CPLXMLNode* symbol : symbols)
      if (Attribute(symbol, "name") == Attribute(rule, "symbol")) return symbol;
    return nullptr;
  };
  // Symbol properties are Option elements with a name and a value, at any depth below the symbol.
  // The first one of that name in document order is taken.
  const auto option = [](const CPLXMLNode* symbol, const std::string& name) {
    std::vector<const CPLXMLNode*> options;
    Collect(symbol, "Option", options);
    for (const CPLXMLNode* o : options)
      if (Attribute(o, "name") == name) return Attribute(o, "value");
    return std::string("(none)");
  };
  // Both must be found before option() is called, since Collect reads node->psChild without a null
  // check.
  ASSERT_NE(symbolOf(rules[0]), nullptr);
  ASSERT_NE(symbolOf(rules[1]), nullptr);
  EXPECT_EQ(option(symbolOf(rules[0]), "line_color"), "0,110,0,255");
  // Compared as numbers, since as text "10" would sort before "9".
  EXPECT_GT(std::stod(option(symbolOf(rules[0]), "line_width")),
            std::stod(option(symbolOf(rules[1]), "line_width")));
  // Labels from the value, east and west apart.
  const CPLXMLNode* text = CPLGetXMLNode(root, "labeling.settings.text-style");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Attribute(text, "isExpression"), "1");
  EXPECT_NE(Attribute(text, "fieldName").find("\"value\""), std::string::npos);
  EXPECT_NE(Attribute(text, "fieldName").find("\u00b0 E"), std::string::npos);
  EXPECT_EQ(Attribute(root, "labeling.type"), "simple");
}

TEST(ContourStyle, classes_every_band_of_the_file_and_moves_with_a_shapefile) {
  TempDir dir;
  const auto r = RunCli({"contour", "--qml", "--bands", "--region", "5/15/44/48", "--interval",
                         "0.5", "-o", dir / "bands.shp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Xml document(CPLParseXMLString(test::ReadFile(dir / "bands.qml").c_str()));
  const CPLXMLNode* root = Root(document);
  ASSERT_NE(root, nullptr) << "not well-formed";
  EXPECT_EQ(Attribute(root, "renderer-v2.type"), "graduatedSymbol");
  std::vector<const CPLXMLNode*> ranges;
  Collect(root, "range", ranges);
  // A set of (lower, upper) pairs, looked up below without a tolerance: the bounds written as text
  // in the style must read back as the same doubles as the fields in the file.
  std::set<std::pair<double, double>> classes;
  for (const CPLXMLNode* range : ranges)
    classes.emplace(std::stod(Attribute(range, "lower")), std::stod(Attribute(range, "upper")));
  // Every band of the file has its class.
  const auto dataset = test::OpenForReading(dir / "bands.shp", GDAL_OF_VECTOR);
  ASSERT_TRUE(dataset);
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  int bands = 0;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    // The band's lower and upper bounds are taken by position, as the layer's first two fields.
    const std::pair<double, double> band = {OGR_F_GetFieldAsDouble(feature, 0),
                                            OGR_F_GetFieldAsDouble(feature, 1)};
    EXPECT_EQ(classes.count(band), 1u) << band.first << " to " << band.second;
    // Each feature returned by OGR_L_GetNextFeature belongs to the caller. The check above is an
    // EXPECT, so a failing band still reaches this line.
    OGR_F_Destroy(feature);
    ++bands;
  }
  // Without this, a layer with no features would pass the loop unchecked.
  EXPECT_GE(bands, 3);

  // The style is one of the Shapefile's files: one that exists stops the whole set.
  TempDir again;
  // Only the style exists in this new directory, so the refusal can come from nothing but the
  // .qml.
  test::WriteFile(again / "bands.qml", "mine");
  const auto refused =
      RunCli({"contour", "--qml", "--bands", "--region", "5/15/44/48", "-o", again / "bands.shp"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("bands.qml exists"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(again / "bands.shp"));
  EXPECT_EQ(test::ReadFile(again / "bands.qml"), "mine");
}

TEST(RasterStyle, ramps_through_the_values_of_the_raster_with_0_in_the_agonic_colour) {
  TempDir dir;
  const auto r = RunCli({"grid", "--region", "-180/180/-90/90", "--step", "2", "--date",
                         "2026-01-01", "-o", dir / "world.tif", "--qml"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Xml document(CPLParseXMLString(test::ReadFile(dir / "world.qml").c_str()));
  const CPLXMLNode* root = Root(document);
  ASSERT_NE(root, nullptr) << "not well-formed";
  const CPLXMLNode* renderer = CPLGetXMLNode(root, "pipe.rasterrenderer");
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(Attribute(renderer, "type"), "singlebandpseudocolor");
  EXPECT_EQ(Attribute(renderer, "band"), "1");
  EXPECT_EQ(Attribute(renderer, "rastershader.colorrampshader.colorRampType"), "INTERPOLATED");
  std::vector<const CPLXMLNode*> items;
  Collect(renderer, "item", items);
  ASSERT_GE(items.size(), 5u);
  int zeros = 0;
  // Lower than any value of the ramp, so that the first item passes the ascending check.
  double previous = -1e300;
  for (const CPLXMLNode* item : items) {
    const double value = std::stod(Attribute(item, "value"));
    EXPECT_GT(value, previous);  // ascending, no value twice
    previous = value;
    if (value == 0) {
      ++zeros;
      // The same green as the agonic line's "0,110,0" in the contour style: hexadecimal 6e is 110.
      EXPECT_EQ(Attribute(item, "color"), "#006e00");
    }
  }
  // The ascending check already rules out a second zero; this one also fails when the ramp has
  // none.
  EXPECT_EQ(zeros, 1);
  // The ramp spans the raster's values.
  const auto dataset = test::OpenForReading(dir / "world.tif", GDAL_OF_RASTER);
  ASSERT_TRUE(dataset);
  double range[2] = {0, 0};
  // FALSE asks for the exact extremes, read from every pixel, not an estimate from a sample or an
  // overview.
  ASSERT_EQ(GDALComputeRasterMinMax(GDALGetRasterBand(dataset.get(), 1), FALSE, range), CE_None);
  // The items ascend, so the first and last are the ramp's ends; they may reach beyond the data
  // but not fall short of it.
  EXPECT_LE(std::stod(Attribute(items.front(), "value")), range[0]);
  EXPECT_GE(std::stod(Attribute(items.back(), "value")), range[1]);

  // With no -o there is no raster for a style to sit beside. This is refused with status 2, where
  // the existing style file above gave status 1.
  const auto text = RunCli({"grid", "--region", "5/15/44/48", "--step", "1", "--qml"});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.err.find("only a raster"), std::string::npos) << text.err;
}

TEST(ContourStyle, escapes_what_xml_reserves) {
  // All five reserved characters appear once. Escaping the ampersand after the others would show
  // here, as "&lt;" would turn into "&amp;lt;".
  EXPECT_EQ(XmlEscaped("a<b & \"c\" > 'd'"), "a&lt;b &amp; &quot;c&quot; &gt; &apos;d&apos;");
}

}  // namespace
}  // namespace kelvor::cli
#endif  // KELVOR_TEST_GDAL
