#include "core/shortest.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kelvor::cli {
namespace {

__extension__ typedef unsigned __int128 Uint128;

// The powers of ten the exact path multiplies by: a value in [2^-9, 1e15) is scaled by 10^s,
// s = 16 - E in [2, 20], to a 17-digit integer part (E the decimal exponent, -3 to 14, or one
// less as first estimated).
constexpr int kLargestScale = 21;
constexpr auto kPowers = [] {
  std::array<Uint128, kLargestScale + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();
constexpr std::uint64_t kTenTo17 = 100'000'000'000'000'000;

// The shortest digits of a value, and where the decimal point goes: value = digits * 10^exponent.
struct Decimal {
  std::uint64_t digits = 0;
  int exponent = 0;
};

// x / 2^shift and its remainder, for 1 <= shift <= 63 and a quotient below 2^64.
struct Quotient {
  std::uint64_t whole, rest;
};
Quotient Divide(Uint128 x, int shift) {
  const auto high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
  return {(high << (64 - shift)) | (low >> shift), low & ((std::uint64_t{1} << shift) - 1)};
}

// The shortest digits of a positive normal double in [2^-9, 1e15), exactly: the double is m 2^e
// and the reals that read back as it lie strictly between the midpoints to its neighbours,
// (4m - 2) 2^(e-2) and (4m + 2) 2^(e-2) ((4m - 1) below a power of two, whose neighbour below is
// nearer). All three are scaled by 10^s to the 17-digit range, where they are integers over
// 2^(2-e) (2 - e from 5 to 63) held in 128 bits; the most trailing digits that can go while an
// integer is left between the scaled bounds go, and of the integers left the one closest to the
// value is taken. False where a bound itself is such an integer (whether it reads back depends on
// the parity of m) or the value lies exactly halfway between two of them: std::to_chars decides
// those.
bool ExactShortest(std::uint64_t bits, Decimal& out) {
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t v4 = 4 * (fraction | (std::uint64_t{1} << 52));
  const int shift = 2 - (biased - 1075);  // the denominator's power of two, 2 - e
  // floor(log10(2^b)) for the binary exponent b; the value's decimal exponent is it or one more.
  const int exponent = ((biased - 1023) * 78913) >> 18;
  int scale = 16 - exponent;
  Uint128 scaled = Uint128{v4} * kPowers[scale];
  Quotient value = Divide(scaled, shift);  // the value is whole + rest / 2^shift
  if (value.whole >= kTenTo17) {
    scaled = Uint128{v4} * kPowers[--scale];
    value = Divide(scaled, shift);
  }
  const Uint128 power = kPowers[scale];
  const Quotient below = Divide(scaled - (fraction == 0 ? power : 2 * power), shift);
  const Quotient above = Divide(scaled + 2 * power, shift);
  if (below.rest == 0 || above.rest == 0) return false;
  std::uint64_t low = below.whole + 1;  // the bounds, inside
  std::uint64_t high = above.whole;
  // Digits go while a multiple of ten is left between the bounds; the value's own digits go with
  // them, the last one kept and whether any before it was not 0, to round it.
  int removed = 0;
  std::uint64_t digits = value.whole;
  int last = 0;
  bool sticky = false;
  while ((low + 9) / 10 <= high / 10) {
    low = (low + 9) / 10;
    high /= 10;
    sticky = sticky || last != 0;
    last = static_cast<int>(digits % 10);
    digits /= 10;
    ++removed;
  }
  if (removed == 0) {
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (value.rest == half) return false;
    digits += value.rest > half ? 1 : 0;
  } else {
    const bool beyondFive = sticky || value.rest != 0;
    if (last == 5 && !beyondFive) return false;
    digits += last > 5 || (last == 5 && beyondFive) ? 1 : 0;
  }
  if (digits < low) digits = low;
  if (digits > high) digits = high;
  out.digits = digits;
  out.exponent = removed - scale;
  return true;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight decimal digits of n < 10^8 at out, with leading zeros.
void WriteEight(char* out, std::uint64_t n) {
  const std::uint64_t high = n / 10000, low = n % 10000;
  std::memcpy(out, kDigitPairs + high / 100 * 2, 2);
  std::memcpy(out + 2, kDigitPairs + high % 100 * 2, 2);
  std::memcpy(out + 4, kDigitPairs + low / 100 * 2, 2);
  std::memcpy(out + 6, kDigitPairs + low % 100 * 2, 2);
}

// The number of decimal digits of 0 < n < 10^17.
int DigitCount(std::uint64_t n) {
  static constexpr auto kTens = [] {
    std::array<std::uint64_t, 18> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
  }();
  // From the bit length: log10(2) is about 1233 / 4096; the count is that estimate or one more.
  const int estimate = ((64 - std::countl_zero(n)) * 1233) >> 12;
  return estimate + (n >= kTens[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

// digits * 10^exponent (digits < 10^17, exponent of the scientific form within +-99) as %f or %e
// would write it, whichever is shorter (%f on a tie). Copies are of fixed sizes, within the
// kShortestRoom bytes at out.
char* WriteDecimal(char* out, const Decimal& d) {
  // The 17 digits with leading zeros at text[3..19], so that the significant ones end at text + 20.
  char text[40] = {};
  std::memset(text, '0', 3);
  text[3] = static_cast<char>('0' + d.digits / 10'000'000'000'000'000 % 10);
  WriteEight(text + 4, d.digits / 100'000'000 % 100'000'000);
  WriteEight(text + 12, d.digits % 100'000'000);
  const int count = DigitCount(d.digits);
  const char* digits = text + 20 - count;
  const int scientificExponent = count - 1 + d.exponent;
  const int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
  const int scientificLength = count + (count > 1 ? 1 : 0) + 4;
  const int fixedLength = d.exponent >= 0       ? count + d.exponent
                          : -d.exponent < count ? count + 1
                                                : 2 - d.exponent;
  if (fixedLength <= scientificLength) {
    const int before = count + d.exponent;  // digits before the point
    if (d.exponent >= 0) {
      // A whole number below 10^15: at most 15 digits and zeros.
      std::memcpy(out, digits, 16);
      std::memset(out + count, '0', 16);
      return out + before;
    }
    if (before > 0) {
      std::memcpy(out, digits, 16);
      out[before] = '.';
      std::memcpy(out + before + 1, digits + before, 17);
      return out + count + 1;
    }
    std::memcpy(out, "0.000000", 8);
    std::memcpy(out + 2 - before, digits, 17);
    return out + 2 - before + count;
  }
  out[0] = digits[0];
  out[1] = '.';
  std::memcpy(out + 2, digits + 1, 17);
  out += count > 1 ? count + 1 : 1;
  out[0] = 'e';
  out[1] = scientificExponent < 0 ? '-' : '+';
  std::memcpy(out + 2, kDigitPairs + magnitude * 2, 2);
  return out + 4;
}

}  // namespace

char* WriteShortest(char* out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const double magnitude = value < 0 ? -value : value;
  Decimal decimal;
  if (magnitude >= 0x1p-9 && magnitude < 1e15 &&
      ExactShortest(bits & ~(std::uint64_t{1} << 63), decimal)) {
    if (value < 0) *out++ = '-';
    return WriteDecimal(out, decimal);
  }
  return std::to_chars(out, out + kShortestRoom, value).ptr;
}

}  // namespace kelvor::cli
