// Any double, any double in the range the exact path takes ([2^-9, 1e15)), and any plain decimal
// echoed from its digits: the shortest text kelvor-cli writes is std::to_chars's, byte for byte;
// and a plain decimal reads as std::from_chars reads it.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/library.h"
#include "text/parse.h"
#include "text/shortest.h"

namespace {

void Compare(double value) {
  char got[kelvor::cli::kShortestRoom], want[kelvor::cli::kShortestRoom];
  const char* gotEnd = kelvor::cli::WriteShortest(got, value);
  const char* wantEnd = std::to_chars(want, want + sizeof want, value).ptr;
  if (gotEnd - got != wantEnd - want ||
      std::memcmp(got, want, static_cast<std::size_t>(gotEnd - got)) != 0)
    std::abort();
}

// A text of the bytes, digits, points, '/' and ':' after an optional sign: when it is a plain
// decimal, its value is std::from_chars's, and echoed from its digits as the batch echoes its
// cells its text is std::to_chars's of that double.
void CompareFromText(const std::uint8_t* data, std::size_t size) {
  std::string text(size > 0 && data[0] % 2 == 1 ? "-" : "");
  // '/' and ':' lie on either side of the digits, where a reader of digits in bulk might take
  // them for digits.
  static constexpr char kOthers[] = {'.', '/', ':'};
  for (std::size_t i = 1; i < size && i < 24; ++i)
    text += data[i] % 13 < 10 ? static_cast<char>('0' + data[i] % 13) : kOthers[data[i] % 13 - 10];
  kelvor::cli::DecimalText decimal;
  double value = 0;
  if (!kelvor::cli::ReadPlainDecimal(text, decimal, value)) return;
  // The value read is std::from_chars's of the text.
  double parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size() ||
      std::bit_cast<std::uint64_t>(parsed) != std::bit_cast<std::uint64_t>(value))
    std::abort();
  char got[kelvor::cli::kShortestRoom], want[kelvor::cli::kShortestRoom];
  const char* gotEnd = kelvor::cli::WriteShortest(got, value, decimal);
  const char* wantEnd = std::to_chars(want, want + sizeof want, value).ptr;
  if (gotEnd - got != wantEnd - want ||
      std::memcmp(got, want, static_cast<std::size_t>(gotEnd - got)) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CompareFromText(data, size);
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
