// Contour lines as GeoPackage and KML, read back with OGR: the features, their values, fields
// and vertices, the reference system and the collection's metadata.
#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "gis/vector.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

// Sets no calendar date, so the decimal year 2026.5 is what the tests expect in each feature's
// date field and in the KML folder name. The tests call this again to work out the metadata they
// expect, so a change here reaches the written file and those expectations together, but not the
// literals spelled out in the tests.
ContourCollectionInfo TestInfo() {
  ContourCollectionInfo info;
  info.element = "declination";
  info.unit = "deg";
  info.interval = 2.5;
  info.provenance.model = {"WMM2025", 2025, 2030};
  info.provenance.decimal_year = 2026.5;
  info.provenance.height = 0;
  return info;
}

// One line, one split at the antimeridian (with a piece too short to draw), and a value whose
// only piece is too short, which is left out.
std::vector<ContourFeature> TestFeatures() {
  // The dropped value 2.5 has to stay last: the tests compare the i-th feature read with the i-th
  // one here, and a dropped entry further up would shift the pairs. The coordinates are all
  // multiples of 0.25, which a double holds exactly, so they can be compared for equality even
  // after a trip through KML text.
  return {
      {-2.5, {{{-10, 5}, {-9.5, 5.25}, {-9, 5.5}}}},
      {0,
       {{{170, -1}, {180, -1.5}}, {{-180, -1.5}, {-175, -2}, {-170, -2.5}, {-165, -3}}, {{0, 0}}}},
      {2.5, {{{1, 1}}}},
  };
}

// Holds copies only, so it stays valid after the OGR feature it came from is destroyed.
struct ReadFeature {
  double value = 0;
  std::string element, unit, model, date, name;
  OGRwkbGeometryType type = wkbUnknown;
  std::vector<std::vector<std::pair<double, double>>> pieces;
};

// Gives (x, y) pairs, that is longitude then latitude, the order of the points in TestFeatures.
// OGR counts no points on a multi-part geometry itself, so Read passes in its parts one by one.
std::vector<std::pair<double, double>> PointsOf(OGRGeometryH line) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < OGR_G_GetPointCount(line); ++i)
    points.emplace_back(OGR_G_GetX(line, i), OGR_G_GetY(line, i));
  return points;
}

// Looks fields up by name, so their order in the layer does not matter. The strings and the
// geometry belong to the feature, hence everything is copied out before returning.
ReadFeature Read(OGRFeatureH feature) {
  ReadFeature read;
  OGRFeatureDefnH definition = OGR_F_GetDefnRef(feature);
  read.value = OGR_F_GetFieldAsDouble(feature, OGR_FD_GetFieldIndex(definition, "value"));
  read.element = OGR_F_GetFieldAsString(feature, OGR_FD_GetFieldIndex(definition, "element"));
  read.unit = OGR_F_GetFieldAsString(feature, OGR_FD_GetFieldIndex(definition, "unit"));
  read.model = OGR_F_GetFieldAsString(feature, OGR_FD_GetFieldIndex(definition, "model"));
  read.date = OGR_F_GetFieldAsString(feature, OGR_FD_GetFieldIndex(definition, "date"));
  // The index is negative when the layer has no such field, and the name then stays empty.
  if (const int name = OGR_FD_GetFieldIndex(definition, "Name"); name >= 0)
    read.name = OGR_F_GetFieldAsString(feature, name);
  OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
  // Flattening drops the Z and M flags, so a line stored with heights still compares equal to
  // wkbLineString.
  read.type = wkbFlatten(OGR_G_GetGeometryType(geometry));
  // A plain line becomes a list of one piece, so callers compare pieces the same way for both
  // geometry types.
  if (read.type == wkbLineString) read.pieces.push_back(PointsOf(geometry));
  for (int i = 0; read.type != wkbLineString && i < OGR_G_GetGeometryCount(geometry); ++i)
    read.pieces.push_back(PointsOf(OGR_G_GetGeometryRef(geometry, i)));
  return read;
}

// Rewinds first, so the result starts at the layer's first feature whatever was read before. Each
// feature fetched is owned here and destroyed once Read has copied it.
std::vector<ReadFeature> ReadLayer(OGRLayerH layer) {
  std::vector<ReadFeature> features;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    features.push_back(Read(feature));
    OGR_F_Destroy(feature);
  }
  return features;
}

// The Style of the Placemark named `name` in a KML file's text.
std::string StyleOf(const std::string& kml, const std::string& name) {
  // Both tags are part of the search, so "2.5° W" cannot match inside a longer name such as "12.5°
  // W".
  const std::size_t at = kml.find("<name>" + name + "</name>");
  // This text holds no colour or width, so a missing placemark makes the caller's search for one
  // fail.
  if (at == std::string::npos) return "(no placemark " + name + ")";
  const std::size_t end = kml.find("</Style>", at);
  return kml.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The rows of a query on a GeoPackage, one string a row with its columns joined by "|".
std::vector<std::string> Query(void* dataset, const std::string& sql) {
  std::vector<std::string> rows;
  OGRLayerH result = GDALDatasetExecuteSQL(dataset, sql.c_str(), nullptr, nullptr);
  // The error comes back as a single row: it passes a check for one row, then fails the check of
  // the contents, which prints it.
  if (result == nullptr) return {"(query failed: " + std::string(CPLGetLastErrorMsg()) + ")"};
  while (OGRFeatureH feature = OGR_L_GetNextFeature(result)) {
    std::string row;
    for (int i = 0; i < OGR_F_GetFieldCount(feature); ++i)
      row += (i > 0 ? "|" : "") + std::string(OGR_F_GetFieldAsString(feature, i));
    rows.push_back(row);
    OGR_F_Destroy(feature);
  }
  // The result set belongs to the dataset and must be handed back to it; the rows are already
  // copies.
  GDALDatasetReleaseResultSet(dataset, result);
  return rows;
}

TEST(ContourName, says_the_value_its_unit_and_the_side_of_north) {
  struct Case {
    const char* element;
    const char* unit;
    double value;
    const char* name;
  };
  // Declination and grid variation swap the sign for a side, so -2.5 reads "2.5° W", while other
  // elements keep it. Only a declination of zero is called the agonic line; grid variation gives a
  // plain "0°".
  for (const Case& c :
       {Case{"declination", "deg", 10, "10° E"}, Case{"declination", "deg", -2.5, "2.5° W"},
        Case{"declination", "deg", 0, "Agonic line 0°"}, Case{"grid_variation", "deg", -3, "3° W"},
        Case{"grid_variation", "deg", 0, "0°"}, Case{"inclination", "deg", -60, "-60°"},
        Case{"declination_rate", "deg/yr", -0.1, "-0.1°/yr"},
        Case{"total_intensity", "nT", 22000, "22000 nT"},
        Case{"down_rate", "nT/yr", -40, "-40 nT/yr"}})
    EXPECT_EQ(ContourName(c.element, c.unit, c.value), c.name) << c.element << " " << c.value;
}

// Has no state of its own; the parameter runs each test once per format.
class ContourFile : public ::testing::TestWithParam<ContourFormat> {};

TEST_P(ContourFile, holds_the_features_and_their_metadata) {
  const ContourFormat format = GetParam();
  const bool gpkg = format == ContourFormat::kGeoPackage;
  test::TempDir dir;
  const std::string path = dir / (gpkg ? "c.gpkg" : "c.kml");
  OutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  ASSERT_TRUE(WriteContours(file, path, format, TestFeatures(), TestInfo(), error)) << error;
  ASSERT_TRUE(file.Commit(error)) << error;
  // After Commit the directory holds the target alone, with no working file left beside it.
  EXPECT_EQ(dir.List(), std::vector<std::string>{gpkg ? "c.gpkg" : "c.kml"});

  const auto dataset = test::OpenForReading(path, GDAL_OF_VECTOR);
  ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
  ASSERT_EQ(GDALDatasetGetLayerCount(dataset.get()), 1);
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  EXPECT_TRUE(test::IsWgs84(OGR_L_GetSpatialRef(layer)));
  test::ExpectContourSchema(layer);
  // A KML file's lines are in a Folder named after the element and the date (here a decimal
  // year).
  EXPECT_STREQ(OGR_L_GetName(layer), gpkg ? "contours" : "declination 2026.5");
  const std::vector<ReadFeature> features = ReadLayer(layer);
  // Three values go in and two come out. It must be an assertion, since the checks below index
  // both features.
  ASSERT_EQ(features.size(), 2u);
  const std::vector<ContourFeature> written = TestFeatures();
  for (std::size_t i = 0; i < features.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(features[i].value, written[i].value);
    EXPECT_EQ(features[i].element, "declination");
    EXPECT_EQ(features[i].unit, "deg");
    EXPECT_EQ(features[i].model, "WMM2025");
    EXPECT_EQ(features[i].date, "2026.5");
  }
  // The first line is one piece; the second keeps its two long pieces, vertex for vertex.
  // A GeoPackage layer holding a split line is of MultiLineStrings throughout.
  EXPECT_EQ(features[0].type, gpkg ? wkbMultiLineString : wkbLineString);
  EXPECT_EQ(features[1].type, wkbMultiLineString);
  using Pieces = std::vector<gdal::LinePiece>;
  EXPECT_EQ(features[0].pieces, Pieces{written[0].pieces[0]});
  // The third piece written, the single point (0, 0), must be absent.
  EXPECT_EQ(features[1].pieces, (Pieces{written[1].pieces[0], written[1].pieces[1]}));

  if (gpkg) {
    for (const auto& [key, value] : ContourMetadata(TestInfo()))
      EXPECT_EQ(test::Item(layer, key), value) << key;
    // The metadata is a record of gpkg_metadata referenced to the layer's table, and the title
    // and the metadata as text are the table's identifier and description.
    const std::vector<std::string> records =
        Query(dataset.get(),
              "SELECT r.reference_scope, r.table_name, m.md_scope, m.mime_type, m.metadata FROM "
              "gpkg_metadata m JOIN gpkg_metadata_reference r ON r.md_file_id = m.id");
    ASSERT_EQ(records.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(records[0].rfind("table|contours|dataset|text/xml|", 0), 0u) << records[0];
    for (const char* item : {"<MDI key=\"model\">WMM2025</MDI>", "<MDI key=\"interval\">2.5</MDI>",
                             "<MDI key=\"kelvor_version\">", "<MDI key=\"height\">0</MDI>",
                             "<MDI key=\"decimal_year\">2026.5</MDI>"})
      EXPECT_NE(records[0].find(item), std::string::npos) << item;
    const std::vector<std::string> contents =
        Query(dataset.get(), "SELECT identifier, description FROM gpkg_contents");
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(
        contents[0].rfind("Kelvor contour lines: declination, 2026.5|element: declination\n", 0),
        0u)
        << contents[0];
    EXPECT_NE(contents[0].find("model: WMM2025\n"), std::string::npos);
  } else {
    EXPECT_EQ(features[0].name, "2.5° W");
    EXPECT_EQ(features[1].name, "Agonic line 0°");
    const std::string kml = test::ReadFile(path);
    // The agonic line is green (KML's aabbggrr for #006E00) and heavier than the others.
    EXPECT_NE(StyleOf(kml, "Agonic line 0°").find("<color>ff006e00</color>"), std::string::npos);
    EXPECT_NE(StyleOf(kml, "Agonic line 0°").find("<width>3</width>"), std::string::npos);
    EXPECT_NE(StyleOf(kml, "2.5° W").find("<color>ff333333</color>"), std::string::npos);
    EXPECT_NE(StyleOf(kml, "2.5° W").find("<width>1</width>"), std::string::npos);
    EXPECT_NE(kml.find("<name>Kelvor contour lines: declination</name>"), std::string::npos);
    for (const auto& [key, value] : ContourMetadata(TestInfo()))
      EXPECT_NE(kml.find(key + ": " + value + "\n"), std::string::npos) << key;
  }
}

// Round 0 discards and must leave the old text; round 1 commits over it.
TEST_P(ContourFile, replaces_a_file_whole) {
  test::TempDir dir;
  const std::string path = dir / (GetParam() == ContourFormat::kGeoPackage ? "c.gpkg" : "c.kml");
  test::WriteFile(path, "old");
  for (int round = 0; round < 2; ++round) {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    ASSERT_TRUE(WriteContours(file, path, GetParam(), TestFeatures(), TestInfo(), error)) << error;
    // Before Commit or Discard there are two files: the untouched target and the one being
    // written.
    EXPECT_EQ(dir.List().size(), 2u);
    if (round == 0) {
      file.Discard();
      EXPECT_EQ(test::ReadFile(path), "old");
    } else {
      ASSERT_TRUE(file.Commit(error)) << error;
    }
    EXPECT_EQ(dir.List().size(), 1u);
  }
  // The text "old" is no vector dataset, so opening the path at all shows that the second round
  // replaced it.
  const auto dataset = test::OpenForReading(path, GDAL_OF_VECTOR);
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(ReadLayer(GDALDatasetGetLayer(dataset.get(), 0)).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Gis, ContourFile,
                         ::testing::Values(ContourFormat::kGeoPackage, ContourFormat::kKml),
                         [](const auto& info) {
                           // GoogleTest appends this to the test name, so it must be unique and
                           // made of letters, digits or underscores.
                           return info.param == ContourFormat::kKml ? "Kml" : "GeoPackage";
                         });

}  // namespace
}  // namespace kelvor::cli

#endif  // KELVOR_TEST_GDAL
