// Arbitrary year, month, longitude and latitude bits (NaN, infinities, huge values) through the
// whole request: it must end without undefined behaviour and return a number.
#include <cstdint>
#include <cstring>

#include "wmm_calculator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return 0;
  static CWMMCalculator calculator(KELVOR_DATA_DIR);
  std::int32_t year = 0, month = 0;
  double longitude = 0, latitude = 0;
  std::memcpy(&year, data, 4);
  std::memcpy(&month, data + 4, 4);
  std::memcpy(&longitude, data + 8, 8);
  std::memcpy(&latitude, data + 16, 8);
  calculator.m_log.clear();
  volatile double d = calculator.ComputeDeclination(year, month, longitude, latitude);
  (void)d;
  return 0;
}
