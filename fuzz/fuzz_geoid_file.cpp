// Any length and content as EGM9615.BIN: loading must succeed exactly when the file holds the
// whole grid, and every lookup of a loaded grid stays inside the buffer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz_support.h"
#include "wmm_calculator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = kelvor::fuzz::ScratchDirectory();
  static const bool copied = [&] {
    std::filesystem::copy_file(std::string(KELVOR_DATA_DIR) + "/WMM.COF", dir + "WMM.COF",
                               std::filesystem::copy_options::overwrite_existing);
    return true;
  }();
  (void)copied;
  // Short inputs are tiled up to the grid's length when their first byte is odd, so both the
  // short and the complete file are reached.
  std::string content(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) && size < kelvor::kGeoidFileBytes) {
    while (content.size() < kelvor::kGeoidFileBytes) content.append(content);
    content.resize(kelvor::kGeoidFileBytes + (data[0] >> 1) % 3);
  }
  kelvor::fuzz::WriteFile(dir + "EGM9615.BIN",
                          reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  CWMMCalculator calculator(dir);
  const bool whole = content.size() >= kelvor::kGeoidFileBytes;
  if ((calculator.m_geoid.initialized == 1) != whole) std::abort();
  double points[][2] = {{90, 0}, {-90, 180}, {0, -180}, {45.1, -0.1}, {-89.99, 179.99}};
  if (size >= 16) {
    std::memcpy(&points[0][0], data, 8);
    std::memcpy(&points[0][1], data + 8, 8);
  }
  for (const auto& p : points) {
    double height = 0;
    calculator.WMM_GetGeoidHeight(p[0], p[1], height, calculator.m_geoid);
  }
  return 0;
}
