// Any bytes as one line of a batch file (see CheckCsvLine): what the batch writes it must also
// read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken =
      kelvor::fuzz::CheckCsvLine(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "csv_line: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
