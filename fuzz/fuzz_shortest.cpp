// Any double, and any double in the range the exact path takes ([2^-9, 1e15)): the shortest text
// kelvor-cli writes is std::to_chars's, byte for byte.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/shortest.h"

namespace {

void Compare(double value) {
  char got[kelvor::cli::kShortestRoom], want[kelvor::cli::kShortestRoom];
  const char* gotEnd = kelvor::cli::WriteShortest(got, value);
  const char* wantEnd = std::to_chars(want, want + sizeof want, value).ptr;
  if (gotEnd - got != wantEnd - want ||
      std::memcmp(got, want, static_cast<std::size_t>(gotEnd - got)) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (; size >= 8; data += 8, size -= 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, 8);
    Compare(std::bit_cast<double>(bits));
    // The same bits folded into [2^-9, 1e15): a binade of the range and a fraction, either sign.
    const std::uint64_t binade = 1023 - 9 + (bits >> 52) % 59;  // 2^-9 .. 2^49 (< 1e15)
    const std::uint64_t folded = (bits & (std::uint64_t{1} << 63)) | (binade << 52) |
                                 (bits & ((std::uint64_t{1} << 52) - 1));
    Compare(std::bit_cast<double>(folded));
  }
  return 0;
}
