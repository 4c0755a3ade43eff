// Any bytes as a coefficient file named with --cof: kelvor-cli's check ends with one line of text
// in which nothing a user wrote appears raw, and a file it accepts is one the engine reads to its
// terminator as a whole model, with an epoch and finite coefficients.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/library.h"
#include "fuzz_support.h"
#include "geomag/coefficient_check.h"
#include "text/parse.h"
#include "wmm_calculator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CWMMCalculator calculator(KELVOR_DATA_DIR);
  const std::string path = kelvor::fuzz::ScratchDirectory() + "check.COF";
  kelvor::fuzz::WriteFile(path, data, size);
  std::ifstream in(path, std::ios::binary);
  const std::string problem = kelvor::cli::CheckCoefficientLines(in, "check.COF");
  if (problem.find('\n') != std::string::npos) std::abort();
  if (kelvor::cli::EscapeText(problem) != problem) std::abort();  // an echo left raw bytes
  if (!problem.empty()) return 0;

  calculator.m_log.clear();
  if (!calculator.LoadCoefficientFile(path)) std::abort();
  if (calculator.CoefficientLinesStored() == 0) std::abort();
  const MagneticModel& model = *calculator.m_model;
  if (!(model.epoch >= 1 && model.epoch < 10000) || model.model_name[0] == '\0') std::abort();
  for (const double* array :
       {model.main_g.get(), model.main_h.get(), model.secvar_g.get(), model.secvar_h.get()})
    for (std::size_t i = 0; i < kelvor::kModelArraySize; ++i)
      if (!std::isfinite(array[i])) std::abort();
  return 0;
}
