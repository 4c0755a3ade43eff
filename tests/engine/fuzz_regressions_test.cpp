// Replays the inputs that once failed a fuzz target, with the same checks the target makes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "wmm_calculator.h"

namespace fs = std::filesystem;

TEST(fuzz_regressions, coefficient_files_keep_degree_zero_empty_and_values_finite) {
  const fs::path dir = fs::path(KELVOR_SOURCE_DIR) / "tests/fuzz-regressions/coefficient_file";
  // Stops here if the directory is missing, since directory_iterator would throw; an empty
  // directory passes with nothing checked.
  ASSERT_TRUE(fs::is_directory(dir));
  for (const auto& entry : fs::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    // A new calculator for each file, so no coefficients carry over from the previous one.
    CWMMCalculator calculator(GetModuleDirectory());
    // The outcome is not asserted: the checks below must hold whether the file loads or not.
    calculator.LoadCoefficientFile(entry.path().string());
    for (const double* array :
         {calculator.m_model->main_g.get(), calculator.m_model->main_h.get(),
          calculator.m_model->secvar_g.get(), calculator.m_model->secvar_h.get()}) {
      EXPECT_EQ(array[0], 0.0);
      for (std::size_t i = 0; i < kelvor::kModelArraySize; ++i)
        EXPECT_TRUE(std::isfinite(array[i]));
    }
    // Longitude comes before latitude: this is 10 E, 45 N.
    const double d = calculator.ComputeDeclination(2012, 6, 10.0, 45.0);
    EXPECT_TRUE(std::isfinite(d));
  }
}
