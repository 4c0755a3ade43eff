// The library against the dialog's engine: for every shipped WMM model, on thousands of random
// points (the poles among them) at heights from -1 to 850 km and dates within the model's five
// years, the field, its rates, and the declination and inclination agree to 1e-9 of the field's
// size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "field_model.h"
#include "wmm_calculator.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The engine's point computation at a height above the ellipsoid and a decimal year.
FieldElements EngineAt(CWMMCalculator& calc, double year, double lat, double lon, double height) {
  calc.m_geodetic = {lon, lat, height, height};
  calc.WMM_GeodeticToSpherical(calc.m_ellipsoid, calc.m_geodetic, calc.m_spherical);
  calc.m_date.decimal_year = year;
  calc.WMM_TimeAdjustModel(calc.m_date, *calc.m_model, *calc.m_timedModel);
  calc.WMM_ComputeField(calc.m_ellipsoid, calc.m_spherical, calc.m_geodetic, *calc.m_timedModel,
                        calc.m_elements);
  return calc.m_elements;
}

TEST(EngineAgreement, every_shipped_wmm_agrees_with_the_engine_to_one_part_in_a_billion) {
  const std::string source = KELVOR_SOURCE_DIR;
  CWMMCalculator calc(GetModuleDirectory());
  ASSERT_TRUE(calc.m_ok) << calc.m_log;
  double worst = 0, worstRate = 0, worstAngle = 0;
  for (const char* file :
       {"/data/WMM.COF", "/data/models/WMM2015.COF", "/data/models/WMM2015v2.COF",
        "/data/models/WMM2020.COF", "/data/models/WMM2025.COF"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(calc.LoadCoefficientFile(source + file)) << calc.m_log;
    const auto result = kelvor::fieldmodel::ReadCofFile(source + file);
    ASSERT_TRUE(result) << result.error.Message();
    kelvor::fieldmodel::Evaluator evaluator(*result.model);

    std::mt19937_64 random(20260101);
    std::uniform_real_distribution<double> latitude(-90, 90), longitude(-180, 180), height(-1, 850),
        years(0, 5);
    for (int i = 0; i < 4000; ++i) {
      // Every tenth point at a pole, the rest anywhere.
      const double lat = i % 10 == 0 ? (i % 20 == 0 ? 90.0 : -90.0) : latitude(random);
      const double lon = longitude(random), h = height(random);
      const double year = result.model->ValidFrom() + years(random);
      const FieldElements want = EngineAt(calc, year, lat, lon, h);
      evaluator.SetDate(year);
      const kelvor::fieldmodel::FieldValues got = evaluator.Evaluate(lat, lon, h);
      const double size = want.total_intensity;
      const double rateSize = std::hypot(want.north_rate, want.east_rate, want.down_rate);
      const double errors[] = {got.x - want.north, got.y - want.east, got.z - want.down};
      const double rateErrors[] = {got.x_rate - want.north_rate, got.y_rate - want.east_rate,
                                   got.z_rate - want.down_rate};
      for (int k = 0; k < 3; ++k) {
        ASSERT_LE(std::abs(errors[k]), 1e-9 * size) << lat << " " << lon << " " << h << " " << year;
        ASSERT_LE(std::abs(rateErrors[k]), 1e-9 * rateSize) << lat << " " << lon << " " << h;
        worst = std::max(worst, std::abs(errors[k]) / size);
        worstRate = std::max(worstRate, std::abs(rateErrors[k]) / rateSize);
      }
      // An error e in the horizontal field turns D and I by at most e/H radians.
      const double angle = 1e-9 * size / want.horizontal_intensity * 180 / kPi;
      EXPECT_NEAR(got.declination, want.declination, angle) << lat << " " << lon;
      EXPECT_NEAR(got.inclination, want.inclination, angle) << lat << " " << lon;
      worstAngle = std::max({worstAngle, std::abs(got.declination - want.declination),
                             std::abs(got.inclination - want.inclination)});
      EXPECT_NEAR(got.f, size, 1e-9 * size);
    }
  }
  std::printf(
      "largest disagreement with the engine: %.3g of F (X, Y, Z), %.3g of the rate vector, "
      "%.3g degrees (D, I)\n",
      worst, worstRate, worstAngle);
}

}  // namespace
