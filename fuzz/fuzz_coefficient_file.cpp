// Any bytes as a coefficient file: the reader must end, store only what a line gives and keep
// every index inside the arrays; a model it accepts must evaluate to finite numbers.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "wmm_calculator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CWMMCalculator calculator(KELVOR_DATA_DIR);
  const std::string path = kelvor::fuzz::ScratchDirectory() + "fuzz.COF";
  kelvor::fuzz::WriteFile(path, data, size);
  calculator.m_log.clear();
  if (calculator.LoadCoefficientFile(path)) {
    double* arrays[] = {calculator.m_model->main_g.get(), calculator.m_model->main_h.get(),
                        calculator.m_model->secvar_g.get(), calculator.m_model->secvar_h.get()};
    for (double* array : arrays) {
      if (array[0] != 0) std::abort();
      for (std::size_t i = 0; i < kelvor::kModelArraySize; ++i)
        if (!std::isfinite(array[i])) std::abort();
    }
  }
  // Whatever was read, a request ends and gives a number (0 when nothing could be read).
  const double d = calculator.ComputeDeclination(2012, 6, 10.0, 45.0);
  if (!calculator.CoefficientsLoaded() && d != 0) std::abort();
  return 0;
}
