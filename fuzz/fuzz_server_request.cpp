// Any bytes as one HTTP request to kelvor-server (see CheckAnswer).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "server_properties.h"

// Answers the input in memory and aborts with the broken rule on stderr, so that the fuzzer
// records a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static: the models are opened and the routes registered once, on the first input.
  static kelvor::fuzz::RequestHarness harness(KELVOR_DATA_DIR, kelvor::fuzz::ScratchDirectory());
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  bool truncated = false;
  const std::string answer = harness.Answer(request, truncated);
  // An answer cut at kMaxAnswer skips the chunk and JSON checks, which it could fail merely by
  // being cut.
  const std::string broken = kelvor::fuzz::CheckAnswer(request, answer, truncated);
  if (!broken.empty()) {
    std::fprintf(stderr, "server_request: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
