// The grid row: after BeginRow, every node of the row gives what Evaluate gives at that point, to
// the bit, for as many nodes as the row has, and a new row or a new date starts afresh.
#include <gtest/gtest.h>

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
