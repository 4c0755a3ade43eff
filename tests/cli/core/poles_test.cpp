// The magnetic poles: the dip poles where the library's H vanishes (north and south, across
// IGRF-14's century and the WMM), and the geomagnetic poles of IGRF-14 in 2020 against a hand
// computation from g(1,0), g(1,1), h(1,1).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/library.h"
#include "geomag/model_catalogue.h"
#include "geomag/poles.h"

namespace kelvor::cli {
namespace {

const ModelCatalogue::Selection& Select(ModelCatalogue& catalogue, double year) {
  std::string error;
  const auto* selection = catalogue.Select(year, error);
  if (selection == nullptr) throw std::runtime_error(error);
  return *selection;
}

ModelCatalogue& Catalogue(const std::string& model) {
  static std::map<std::string, std::unique_ptr<ModelCatalogue>> catalogues;
  auto& catalogue = catalogues[model];
  if (!catalogue) {
    CatalogueChoice choice;
    std::string error;
    EXPECT_TRUE(ParseCatalogueChoice(model, "", choice, error));
    catalogue = std::make_unique<ModelCatalogue>("", choice);
  }
  return *catalogue;
}

TEST(PolesTest, dip_poles_are_where_the_field_is_vertical) {
  const double years[] = {1900.0, 1925.0, 1950.0, 1975.0, 2000.0, 2005.0, 2017.0, 2025.0, 2029.9};
  for (const std::string model : {"IGRF14", "auto"}) {
    for (const double year : years) {
      SCOPED_TRACE(model + " " + std::to_string(year));
      fieldmodel::Evaluator& evaluator = *Select(Catalogue(model), year).evaluator;
      Poles poles;
      std::string error;
      ASSERT_TRUE(FindPoles(evaluator, poles, error)) << error;
      // Evaluated afresh where the search stopped: H below 1 nT, the field down in the north and
      // up in the south.
      const auto north = evaluator.Evaluate(poles.north_dip.position.latitude,
                                            poles.north_dip.position.longitude, 0);
      const auto south = evaluator.Evaluate(poles.south_dip.position.latitude,
                                            poles.south_dip.position.longitude, 0);
      EXPECT_LT(north.h, 1.0);
      EXPECT_LT(south.h, 1.0);
      EXPECT_GT(north.z, 0);
      EXPECT_LT(south.z, 0);
      EXPECT_GT(poles.north_dip.position.latitude, 60);
      EXPECT_LT(poles.south_dip.position.latitude, -60);
      // One km from the pole H is tens of nT: the position is good to far better than 1 km.
      const PolePosition away = MoveBy(poles.north_dip.position, 1, 0);
      EXPECT_GT(evaluator.Evaluate(away.latitude, away.longitude, 0).h, 10 * north.h + 1);
    }
  }
}

TEST(PolesTest, geomagnetic_poles_come_from_the_dipole_terms) {
  // IGRF-14 2020: g10 = -29403.41, g11 = -1451.37, h11 = 4653.35 nT; B0 = |(g10, g11, h11)|,
  // north pole at 90 - acos(-g10 / B0) N, atan2(-h11, -g11) E.
  fieldmodel::Evaluator& evaluator = *Select(Catalogue("IGRF14"), 2020.0).evaluator;
  const GeomagneticPoles poles = GeomagneticPolesOf(evaluator);
  EXPECT_NEAR(poles.north.latitude, 80.58722750960705, 1e-11);
  EXPECT_NEAR(poles.north.longitude, -72.67741038261141, 1e-11);
  EXPECT_NEAR(poles.south.latitude, -80.58722750960705, 1e-11);
  EXPECT_NEAR(poles.south.longitude, 107.32258961738859, 1e-11);
}

TEST(PolesTest, moves_along_great_circles_across_the_date_line) {
  const PolePosition east = MoveBy({0, 179.99}, 0, 111.19508);
  EXPECT_NEAR(east.latitude, 0, 1e-12);
  EXPECT_NEAR(east.longitude, -179.01, 1e-6);
  const PolePosition over = MoveBy({89.5, 0}, 111.19508, 0);
  EXPECT_NEAR(over.latitude, 89.5, 1e-6);
  EXPECT_NEAR(std::fabs(over.longitude), 180, 1e-9);
}

}  // namespace
}  // namespace kelvor::cli
