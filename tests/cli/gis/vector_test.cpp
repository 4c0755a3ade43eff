// Contour lines as GeoPackage and KML, read back with OGR: the features, their values, fields
// and vertices, the reference system and the collection's metadata.
#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "gis/vector.h"

#if KELVOR_TEST_GDAL
#include "gis/gdal_reader.h"

namespace kelvor::cli {
namespace {

// Called once to write the file and again to work out the expected metadata, so both sides come
// from the same values. No date is set here, only the decimal year.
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
  // The coordinates and values are exact in binary (5.25, -9.5, -2.5), so the test can compare
  // them with plain equality. The value that is left out comes last, which keeps the index of a
  // feature read back equal to its index here.
  return {
      {-2.5, {{{-10, 5}, {-9.5, 5.25}, {-9, 5.5}}}},
      {0,
       {{{170, -1}, {180, -1.5}}, {{-180, -1.5}, {-175, -2}, {-170, -2.5}, {-165, -3}}, {{0, 0}}}},
      {2.5, {{{1, 1}}}},
  };
}

// A plain line is held as a single piece, so both geometry types compare in the same way; the type
// field keeps the difference.
struct ReadFeature {
  double value = 0;
  std::string element, unit;
  OGRwkbGeometryType type = wkbUnknown;
  std::vector<std::vector<std::pair<double, double>>> pieces;
};

std::vector<std::pair<double, double>> PointsOf(OGRGeometryH line) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < OGR_G_GetPointCount(line); ++i)
    points.emplace_back(OGR_G_GetX(line, i), OGR_G_GetY(line, i));
  return points;
}

// The definition and geometry handles belong to the feature. Everything is copied out of them, so
// the result stays valid after the feature is destroyed.
ReadFeature Read(OGRFeatureH feature) {
  ReadFeature read;
  OGRFeatureDefnH definition = OGR_F_GetDefnRef(feature);
  read.value = OGR_F_GetFieldAsDouble(feature, OGR_FD_GetFieldIndex(definition, "value"));
  read.element = OGR_F_GetFieldAsString(feature, OGR_FD_GetFieldIndex(definition, "element"));
  read.unit = OGR_F_GetFieldAsString(feature, OGR_FD_GetFieldIndex(definition, "unit"));
  OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
  // Flattening drops the Z and M flags, so a line stored with altitudes still counts as
  // wkbLineString.
  read.type = wkbFlatten(OGR_G_GetGeometryType(geometry));
  if (read.type == wkbLineString) read.pieces.push_back(PointsOf(geometry));
  // For a multi-line, each member becomes one piece in stored order; a plain line was already
  // taken above and skips this loop.
  for (int i = 0; read.type != wkbLineString && i < OGR_G_GetGeometryCount(geometry); ++i)
    read.pieces.push_back(PointsOf(OGR_G_GetGeometryRef(geometry, i)));
  return read;
}

std::vector<ReadFeature> ReadLayer(OGRLayerH layer) {
  std::vector<ReadFeature> features;
  OGR_L_ResetReading(layer);
  // The caller owns each feature OGR hands out, so it is destroyed once Read has copied it; the
  // loop ends at the null handle after the last one.
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    features.push_back(Read(feature));
    OGR_F_Destroy(feature);
  }
  return features;
}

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
  // An exact listing also catches a temporary or side file left next to the target.
  EXPECT_EQ(dir.List(), std::vector<std::string>{gpkg ? "c.gpkg" : "c.kml"});

  const auto dataset = test::OpenForReading(path, GDAL_OF_VECTOR);
  ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
  ASSERT_EQ(GDALDatasetGetLayerCount(dataset.get()), 1);
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  EXPECT_TRUE(test::IsWgs84(OGR_L_GetSpatialRef(layer)));
  const std::vector<ReadFeature> features = ReadLayer(layer);
  // Three features go in and two come back: 2.5 has a single one-point piece, so nothing of it can
  // be drawn.
  ASSERT_EQ(features.size(), 2u);
  const std::vector<ContourFeature> written = TestFeatures();
  for (std::size_t i = 0; i < features.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(features[i].value, written[i].value);
    EXPECT_EQ(features[i].element, "declination");
    EXPECT_EQ(features[i].unit, "deg");
  }
  // The first line is one piece; the second keeps its two long pieces, vertex for vertex.
  // A GeoPackage layer holding a split line is of MultiLineStrings throughout.
  EXPECT_EQ(features[0].type, gpkg ? wkbMultiLineString : wkbLineString);
  EXPECT_EQ(features[1].type, wkbMultiLineString);
  using Pieces = std::vector<gdal::LinePiece>;
  EXPECT_EQ(features[0].pieces, Pieces{written[0].pieces[0]});
  // The third piece, the lone point at 0,0, is gone. The cut stays as written, with one piece
  // ending at 180 and the next starting at -180.
  EXPECT_EQ(features[1].pieces, (Pieces{written[1].pieces[0], written[1].pieces[1]}));

  if (gpkg) {
    // The metadata is read from the layer, not from the dataset.
    for (const auto& [key, value] : ContourMetadata(TestInfo()))
      EXPECT_EQ(test::Item(layer, key), value) << key;
  } else {
    // The KML metadata is looked for in the raw text as "key: value" lines. The newline in the
    // search string stops a value such as 2.5 from matching the start of 2.55.
    const std::string kml = test::ReadFile(path);
    EXPECT_NE(kml.find("<name>Kelvor contour lines: declination</name>"), std::string::npos);
    for (const auto& [key, value] : ContourMetadata(TestInfo()))
      EXPECT_NE(kml.find(key + ": " + value + "\n"), std::string::npos) << key;
  }
}

// Round 0 writes and discards, round 1 writes and commits, both over the same existing target.
// Round 1 therefore also shows that a discarded attempt does not block a later one.
TEST_P(ContourFile, replaces_a_file_whole) {
  test::TempDir dir;
  const std::string path = dir / (GetParam() == ContourFormat::kGeoPackage ? "c.gpkg" : "c.kml");
  test::WriteFile(path, "old");
  for (int round = 0; round < 2; ++round) {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, error)) << error;
    ASSERT_TRUE(WriteContours(file, path, GetParam(), TestFeatures(), TestInfo(), error)) << error;
    // Before the commit there are two files: the untouched target and the one being written.
    EXPECT_EQ(dir.List().size(), 2u);
    if (round == 0) {
      file.Discard();
      EXPECT_EQ(test::ReadFile(path), "old");
    } else {
      ASSERT_TRUE(file.Commit(error)) << error;
    }
    // Either ending leaves one file, the old target after a discard or the new one after a commit.
    EXPECT_EQ(dir.List().size(), 1u);
  }
  // Opening the target as vector data shows that the committed contours took the place of the text
  // "old".
  const auto dataset = test::OpenForReading(path, GDAL_OF_VECTOR);
  ASSERT_NE(dataset, nullptr);
  EXPECT_EQ(ReadLayer(GDALDatasetGetLayer(dataset.get(), 0)).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Gis, ContourFile,
                         ::testing::Values(ContourFormat::kGeoPackage, ContourFormat::kKml),
                         [](const auto& info) {
                           // GoogleTest appends this to the test name, so it must be unique for
                           // each format and hold only letters, digits or underscores.
                           return info.param == ContourFormat::kKml ? "Kml" : "GeoPackage";
                         });

}  // namespace
}  // namespace kelvor::cli

#endif  // KELVOR_TEST_GDAL
