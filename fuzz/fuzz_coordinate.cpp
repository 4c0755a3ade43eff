// Any text as a coordinate, number, date or month of kelvor-cli (see CheckCliText).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = kelvor::fuzz::CheckCliText(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "coordinate: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
