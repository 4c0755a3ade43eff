// Any text in a dialog's edit field, and any double, through the dialog layer's number exchange
// (see CheckDoubleText).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "double_text_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = kelvor::fuzz::CheckDoubleText(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "double_text: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
