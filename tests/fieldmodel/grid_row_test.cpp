// The grid row: after BeginRow, every node of the row gives what Evaluate gives at that point, to
// the bit, for as many nodes as the row has, and a new row or a new date starts afresh; the field
// alone, at a point or along a row, is the field of a whole evaluation.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "field_model.h"

namespace {

TEST(GridRow, every_node_gives_the_point_result) {
  const auto model =
      kelvor::fieldmodel::ReadShcFile(std::string(KELVOR_SOURCE_DIR) + "/data/models/IGRF14.shc");
  ASSERT_TRUE(model) << model.error.Message();
  kelvor::fieldmodel::Evaluator e(*model.model);
  for (const double year : {1955.5, 2027.0})
    for (const double lat : {-90.0, -33.3, 0.0, 71.25, 90.0}) {
      e.SetDate(year);
      std::vector<kelvor::fieldmodel::FieldValues> points;
      for (double lon = -180; lon <= 180; lon += 7.5) points.push_back(e.Evaluate(lat, lon, 2.5));
      e.BeginRow(lat, 2.5);
      std::size_t i = 0;
      for (double lon = -180; lon <= 180; lon += 7.5, ++i) {
        const kelvor::fieldmodel::FieldValues node = e.EvaluateInRow(lon);
        EXPECT_EQ(e.DeclinationInRow(lon), points[i].declination) << lat << " " << lon;
        EXPECT_EQ(node.x, points[i].x);
        EXPECT_EQ(node.y, points[i].y);
        EXPECT_EQ(node.z, points[i].z);
        EXPECT_EQ(node.z_rate, points[i].z_rate);
        EXPECT_EQ(node.inclination_rate, points[i].inclination_rate);
      }
    }
}

}  // namespace

// The field alone (no yearly change): at a point and along a row begun without the rates, the
// field and the declination are Evaluate's to the bit, for models whose rates stop below their
// degree (WMMHR2025), end at it (WMM2025) or come from snapshots (IGRF14), at the poles too. A
// row of the field alone refuses to give the rates it does not have.
TEST(FieldAlone, equals_the_field_of_a_whole_evaluation) {
  for (const char* file : {"IGRF14.shc", "WMM2025.COF", "WMMHR2025.COF"}) {
    const auto model =
        kelvor::fieldmodel::ReadModelFile(std::string(KELVOR_SOURCE_DIR) + "/data/models/" + file);
    ASSERT_TRUE(model) << model.error.Message();
    kelvor::fieldmodel::Evaluator e(*model.model);
    for (const double year : {1955.5, 2027.0})
      for (const double lat : {-90.0, -33.3, 0.0, 71.25, 90.0})
        for (const double height : {-900.0, 0.0, 35786.0}) {
          e.SetDate(year);
          std::vector<kelvor::fieldmodel::FieldValues> points;
          for (double lon = -180; lon <= 360; lon += 37.5) {
            const kelvor::fieldmodel::FieldValues v = e.Evaluate(lat, lon, height);
            const kelvor::fieldmodel::FieldDirection d = e.EvaluateDirection(lat, lon, height);
            EXPECT_EQ(d.declination, v.declination) << file << " " << lat << " " << lon;
            EXPECT_EQ(d.x, v.x);
            EXPECT_EQ(d.y, v.y);
            EXPECT_EQ(d.z, v.z);
            EXPECT_EQ(d.h, v.h);
            EXPECT_TRUE(e.EveryValueFinite(d));
            points.push_back(v);
          }
          e.BeginRow(lat, height, kelvor::fieldmodel::Evaluator::RowSums::kFieldOnly);
          std::size_t i = 0;
          for (double lon = -180; lon <= 360; lon += 37.5, ++i) {
            EXPECT_EQ(e.DirectionInRow(lon).declination, points[i].declination) << file;
            EXPECT_EQ(e.DeclinationInRow(lon), points[i].declination) << file;
          }
          EXPECT_THROW(e.EvaluateInRow(0), std::logic_error);
        }
  }
}
