#include "text/shortest.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor::text {
namespace {

__extension__ typedef unsigned __int128 Uint128;

// The exact path takes the doubles m 2^(b-52) (m the 53-bit significand, its leading 1 included)
// of the binary exponents b from -9 to 49: 2^-9 <= value < 2^50, and below 1e15.
constexpr int kLowestBinade = -9;
constexpr int kHighestBinade = 49;

// The powers of ten the exact path multiplies by: a value of decimal exponent E (-3 to 14) is
// scaled by 10^s, s = 16 - E in [2, 19], to a 17-digit integer part.
constexpr auto kPowers = [] {
  std::array<std::uint64_t, 20> p{};  // 10^19 < 2^64
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();
constexpr int kDigits = 17;

// A number with a whole part below 2^64 and a fraction of 64 bits: whole + rest / 2^64.
struct Fixed64 {
  std::uint64_t whole, rest;
};

// x 2^k as a Fixed64 (x / 2^(64 - k)), for 1 <= k <= 63 and x 2^k below 2^128.
constexpr Fixed64 ShiftUp(Uint128 x, int k) {
  const auto high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
  return {(high << k) | (low >> (64 - k)), low << k};
}

constexpr Fixed64 Add(Fixed64 a, Fixed64 b) {
  const std::uint64_t rest = a.rest + b.rest;
  return {a.whole + b.whole + (rest < a.rest ? 1 : 0), rest};
}

constexpr Fixed64 Subtract(Fixed64 a, Fixed64 b) {
  return {a.whole - b.whole - (a.rest < b.rest ? 1 : 0), a.rest - b.rest};
}

// floor(log10(2^b)) for |b| < 1000 (log10(2) is about 78913 / 2^18).
constexpr int FloorLog10Pow2(int b) {
  return (b * 78913) >> 18;
}

// For each binary exponent b of the exact path, the smallest significand m for which m 2^(b-52)
// reaches 10^(E+1), E = FloorLog10Pow2(b): a double of the binade has the decimal exponent E + 1
// from that significand on and E below it (2^53: E throughout). One comparison then gives the
// exponent, where a first estimate would be wrong for a third of the values.
constexpr auto kNextDecadeFrom = [] {
  std::array<std::uint64_t, kHighestBinade - kLowestBinade + 1> from{};
  for (int b = kLowestBinade; b <= kHighestBinade; ++b) {
    const int n = FloorLog10Pow2(b) + 1;  // m 2^(b-52) >= 10^n when m >= 10^n 2^(52-b)
    const int p = 52 - b;
    Uint128 threshold = 0;
    if (n >= 0) {
      threshold = Uint128{kPowers[static_cast<std::size_t>(n)]} << p;
    } else {
      const Uint128 divisor = kPowers[static_cast<std::size_t>(-n)];
      threshold = ((Uint128{1} << p) + divisor - 1) / divisor;
    }
    const Uint128 none = Uint128{1} << 53;
    from[static_cast<std::size_t>(b - kLowestBinade)] =
        static_cast<std::uint64_t>(threshold < none ? threshold : none);
  }
  return from;
}();

// What the exact path scales a double of binade b and decimal exponent E (FloorLog10Pow2(b) or
// one more, see kNextDecadeFrom) by, worked out once: 10^s (s = 16 - E), and the distance from the
// double to a midpoint to its neighbours (the gap below a power of two, twice the gap otherwise)
// in the scaled units of the value, a Fixed64 of 10^s 2^(62 + b) (see ExactShortest). By
// 2 (b - kLowestBinade) + (the exponent is E + 1).
struct Scaling {
  std::uint64_t power;
  Fixed64 gap, twoGaps;
  int exponent;
};
constexpr auto kScalings = [] {
  std::array<Scaling, 2 * (kHighestBinade - kLowestBinade + 1)> scalings{};
  for (int b = kLowestBinade; b <= kHighestBinade; ++b)
    for (int upper = 0; upper < 2; ++upper) {
      Scaling& scaling = scalings[static_cast<std::size_t>(2 * (b - kLowestBinade) + upper)];
      scaling.exponent = FloorLog10Pow2(b) + upper;
      scaling.power = kPowers[static_cast<std::size_t>(kDigits - 1 - scaling.exponent)];
      scaling.gap = ShiftUp(scaling.power, b + 10);
      scaling.twoGaps = Add(scaling.gap, scaling.gap);
    }
  return scalings;
}();

// The shortest digits of a value as a 17-digit integer (the digits, then zeros), how many of its
// digits are significant, and the decimal exponent of the first: value = digits 10^(exponent-16).
struct Decimal {
  std::uint64_t digits = 0;  // 10^16 <= digits < 10^17
  int count = 0;             // 1 to 17
  int exponent = 0;
};

// The shortest digits of a positive double of the exact path's binades, exactly: the double is
// m 2^e and the reals that read back as it lie strictly between the midpoints to its neighbours,
// (4m - 2) 2^(e-2) and (4m + 2) 2^(e-2) ((4m - 1) below a power of two, whose neighbour below is
// nearer). All three are scaled by 10^s to the 17-digit range, where they are integers over 2^(2-e)
// (2 - e from 5 to 63; 4m 10^s < 2^55 2^64), held with their fractions exactly in 64-bit whole and
// fraction parts. The bounds are 1 to 23 apart there, so that mostly no digit or one can go: the
// integer nearest the value and the multiple of ten nearest it, each kept within the bounds, are
// worked out side by side and one is picked, without a branch the processor could not foresee;
// when a multiple of a hundred lies within the bounds as well, digits are taken off one at a time.
// False where a bound itself is such an integer (whether it reads back depends on the parity of m)
// or the value may lie exactly halfway between two of them: std::to_chars decides those.
bool ExactShortest(std::uint64_t bits, Decimal& out) {
  const int biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
  const auto row = static_cast<std::size_t>(biased - 1023 - kLowestBinade);
  const Scaling& scaling = kScalings[2 * row + (significand >= kNextDecadeFrom[row] ? 1 : 0)];
  // The three scaled numbers are integers over 2^(2 - e); as Fixed64 they are multiplied by
  // 2^(62 + e), from 2^1 to 2^59.
  const int lift = biased - 1013;
  const Fixed64 value = ShiftUp(Uint128{4 * significand} * scaling.power, lift);  // 17 digits
  const Fixed64 below = Subtract(value, fraction == 0 ? scaling.gap : scaling.twoGaps);
  const Fixed64 above = Add(value, scaling.twoGaps);
  if (below.rest == 0 || above.rest == 0) return false;
  const std::uint64_t low = below.whole + 1;  // the bounds, inside
  const std::uint64_t high = above.whole;
  // A value whose fraction is 0 or a half may lie halfway between two candidates; those rare
  // values are left to std::to_chars, and every rounding below can take a fraction beyond 0 as
  // more than nothing and one beyond a half as more than a half.
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  if ((value.rest & ~half) == 0) return false;

  // 17 digits: the integer nearest the value.
  std::uint64_t nearest = value.whole + (value.rest > half ? 1 : 0);
  nearest = nearest < low ? low : nearest > high ? high : nearest;
  // 16: the multiple of ten nearest the value, by its last digit. When it lies beyond a bound,
  // the next multiple of ten inwards is within (one is, and none lies nearer).
  const std::uint64_t tens = value.whole / 10;
  const auto last = static_cast<int>(value.whole - tens * 10);
  std::uint64_t ten = tens + (last >= 5 ? 1 : 0);
  ten = ten - (ten * 10 > high ? 1 : 0) + (ten * 10 < low ? 1 : 0);
  const bool oneGoes = high / 10 * 10 >= low;
  if (oneGoes & (high / 100 * 100 >= low)) {
    // More go (a short decimal): one at a time, the last one removed kept to round the rest.
    std::uint64_t lowRest = (low + 9) / 10, highRest = high / 10;
    std::uint64_t rest = tens;
    int lastGone = last;
    int removed = 1;
    do {
      lowRest = (lowRest + 9) / 10;
      highRest /= 10;
      lastGone = static_cast<int>(rest % 10);
      rest /= 10;
      ++removed;
    } while ((lowRest + 9) / 10 <= highRest / 10);
    rest += lastGone >= 5 ? 1 : 0;
    rest = rest < lowRest ? lowRest : rest > highRest ? highRest : rest;
    // The digits chosen lie between the value's own, rounded down and up, and end in no 0 (a
    // multiple of ten between the bounds would have gone).
    out.digits = rest * kPowers[static_cast<std::size_t>(removed)];
    out.count = kDigits - removed;
  } else {
    // Whether a multiple of ten lies within is a coin toss: a mask, not a conditional, which the
    // compiler would make a branch.
    const std::uint64_t pick = std::uint64_t{0} - static_cast<std::uint64_t>(oneGoes);
    out.digits = ((ten * 10) & pick) | (nearest & ~pick);
    out.count = kDigits - static_cast<int>(oneGoes);
  }
  out.exponent = scaling.exponent;
  // A rounding up to 10^17 would need a power of ten between the bounds, which then is the
  // shortest form; not met in these binades, and left to std::to_chars were it met.
  return out.digits < kPowers[kDigits];
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight characters held in a 64-bit word, the first in its lowest byte: a shift by 8 bits moves
// them one place on in the text.
using Eight = std::uint64_t;

#if defined(__SSE2__)
// The sixteen decimal digits of high and low (each below 10^8, high's first), with leading zeros,
// as two words: high's, then low's. Worked out in the lanes of one SSE2 register: each number as
// two halves of 4 digits (x / 10^4 = x 3518437209 / 2^45 for x < 10^8), each half as two of 2
// digits (x / 100 = x 5243 / 2^19 for x < 10^4), each of those as two digits (x / 10 =
// x 6554 / 2^16 for x < 100); the digits then lie in reading order in the register's bytes.
std::pair<Eight, Eight> SixteenDigits(std::uint32_t high, std::uint32_t low) {
  const __m128i v = _mm_set_epi32(0, static_cast<int>(low), 0, static_cast<int>(high));
  const __m128i q =
      _mm_srli_epi64(_mm_mul_epu32(v, _mm_set1_epi32(static_cast<int>(3518437209u))), 45);
  const __m128i r = _mm_sub_epi32(v, _mm_mul_epu32(q, _mm_set1_epi32(10000)));
  // 32-bit lanes: the halves of 4 digits in reading order.
  const __m128i fours = _mm_unpacklo_epi32(_mm_shuffle_epi32(q, _MM_SHUFFLE(3, 1, 2, 0)),
                                           _mm_shuffle_epi32(r, _MM_SHUFFLE(3, 1, 2, 0)));
  // 16-bit lanes: the pairs of digits in reading order.
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi32(5243)), 3);
  const __m128i rest = _mm_sub_epi16(fours, _mm_mullo_epi16(hundreds, _mm_set1_epi32(100)));
  const __m128i pairs = _mm_or_si128(hundreds, _mm_slli_epi32(rest, 16));
  // A pair w as its tens digit, then its ones: w 256 - 2559 (w / 10) = tens + 256 ones.
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i digits = _mm_add_epi8(
      _mm_sub_epi16(_mm_slli_epi16(pairs, 8), _mm_mullo_epi16(tens, _mm_set1_epi16(2559))),
      _mm_set1_epi8('0'));
  return {static_cast<Eight>(_mm_cvtsi128_si64(digits)),
          static_cast<Eight>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)))};
}
#else
// The eight decimal digits of n < 10^8, with leading zeros, worked out in the lanes of one word:
// n as two halves of 4 digits (32-bit lanes), each as two of 2 (16-bit lanes), each as two of 1
// (bytes), with multiplications by reciprocals exact in these ranges (x / 100 = x 10486 / 2^20
// for x < 10^4, x / 10 = x 103 / 2^10 for x < 100); ASCII once '0' is added to each byte.
Eight EightDigits(std::uint32_t n) {
  std::uint64_t x = (n / 10000) | (static_cast<std::uint64_t>(n % 10000) << 32);
  const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F'0000007F;
  x = hundreds | ((x - hundreds * 100) << 16);
  const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F'000F000F;
  x = tens | ((x - tens * 10) << 8);
  return x + 0x30303030'30303030;
}

std::pair<Eight, Eight> SixteenDigits(std::uint32_t high, std::uint32_t low) {
  return {EightDigits(high), EightDigits(low)};
}
#endif

// The eight characters at out, in reading order.
void Store(char* out, Eight text) {
  if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
  std::memcpy(out, &text, 8);
}

// The first `count` characters (0 to 7) of text, the others 0.
Eight Head(Eight text, int count) {
  return text & ((Eight{1} << (8 * count)) - 1);
}

// text with '.' after its first `at` characters (0 to 7); its last character is pushed out.
Eight WithPoint(Eight text, int at) {
  const Eight head = Head(text, at);
  return head | (Eight{'.'} << (8 * at)) | ((text ^ head) << 8);
}

constexpr std::uint64_t kTenTo8 = 100'000'000, kTenTo16 = kTenTo8 * kTenTo8;

// The decimal digits of d as %f or %e would write them, whichever is shorter (%f on a tie), at
// out (d's exponent within +-99), within the kShortestRoom bytes there. All 17 digits are put in
// place in registers and stored in words of eight, and the text ends after the significant ones:
// text stored in pieces and read back at other offsets would wait for the stores to reach the
// cache. Inline in both writers: it runs for nearly every number of a row.
[[gnu::always_inline]] inline char* WriteDecimal(char* out, const Decimal& d) {
  const int count = d.count, exponent = d.exponent;
  // The first digit apart; the other 16 in two words: high, then low.
  const std::uint64_t lead = d.digits / kTenTo16;
  const std::uint64_t sixteen = d.digits - lead * kTenTo16;
  const std::uint64_t highHalf = sixteen / kTenTo8;
  const auto [high, low] = SixteenDigits(static_cast<std::uint32_t>(highHalf),
                                         static_cast<std::uint32_t>(sixteen - highHalf * kTenTo8));
  const char first = static_cast<char>('0' + lead);

  const int scientificLength = count + (count > 1 ? 1 : 0) + 4;
  const int fixedLength = exponent >= count - 1 ? exponent + 1  // a whole number
                          : exponent >= 0       ? count + 1
                                                : count + 1 - exponent;
  if (fixedLength <= scientificLength) {
    if (exponent < 0) {
      // 0.ddd or 0.000ddd (three zeros at most: the scientific form is shorter beyond).
      std::memcpy(out, "0.000000", 8);
      char* p = out + 1 - exponent;
      *p = first;
      Store(p + 1, high);
      Store(p + 9, low);
      return p + count;
    }
    *out = first;
    if (exponent >= count - 1) {
      // A whole number below 10^15: its digits and the zeros after them are the 17 digits'.
      Store(out + 1, high);
      Store(out + 9, low);
      return out + exponent + 1;
    }
    // The point after exponent + 1 digits (fewer than count).
    if (exponent < 8) {
      Store(out + 1, WithPoint(high, exponent));
      Store(out + 9, (high >> 56) | (low << 8));
    } else {
      Store(out + 1, high);
      Store(out + 9, WithPoint(low, exponent - 8));
    }
    out[17] = static_cast<char>(low >> 56);
    return out + count + 1;
  }
  // d.ddde+XX: the first digit, the point, the others.
  out[0] = first;
  out[1] = '.';
  Store(out + 2, high);
  Store(out + 10, low);
  out += count > 1 ? count + 1 : 1;
  const int magnitude = exponent < 0 ? -exponent : exponent;
  out[0] = 'e';
  out[1] = exponent < 0 ? '-' : '+';
  std::memcpy(out + 2, kDigitPairs + magnitude * 2, 2);
  return out + 4;
}

// The magnitudes (positive doubles order as their bits do, NaN and infinity above all) of the
// exact path: from 2^-9 to below 1e15.
constexpr auto kExactFrom = std::bit_cast<std::uint64_t>(0x1p-9);
constexpr auto kExactBelow = std::bit_cast<std::uint64_t>(1e15);
static_assert(static_cast<int>(kExactBelow >> 52) - 1023 == kHighestBinade);

// The exact path's digits of a magnitude (the bits of |value|), false where it leaves the value
// to std::to_chars.
inline bool ExactDigits(std::uint64_t magnitude, Decimal& decimal) {
  return magnitude >= kExactFrom && magnitude < kExactBelow && ExactShortest(magnitude, decimal);
}

}  // namespace

char* WriteShortest(char* out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
  Decimal decimal;
  if (magnitude >= kExactFrom && magnitude < kExactBelow && ExactShortest(magnitude, decimal)) {
    // The sign written always and kept when negative: the signs of a row's numbers are a coin
    // toss to the processor.
    *out = '-';
    return WriteDecimal(out + (bits >> 63), decimal);
  }
  return std::to_chars(out, out + kShortestRoom, value).ptr;
}

// Flattened: the digits' arithmetic inlined into the loop, with no call (and no saving of
// registers) for each value, while WriteShortest keeps its own copy of it.
[[gnu::flatten]] void FindShortest(const double* values, std::size_t count,
                                   ShortestDigits* digits) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t magnitude =
        std::bit_cast<std::uint64_t>(values[i]) & ~(std::uint64_t{1} << 63);
    Decimal decimal;
    digits[i] = ExactDigits(magnitude, decimal)
                    ? ShortestDigits{decimal.digits, decimal.count, decimal.exponent}
                    : ShortestDigits{};
  }
}

char* WriteShortest(char* out, double value, const ShortestDigits& digits) {
  if (digits.digits == 0) return std::to_chars(out, out + kShortestRoom, value).ptr;
  // As WriteShortest(out, value) writes the sign: always, kept when negative.
  *out = '-';
  return WriteDecimal(out + (std::bit_cast<std::uint64_t>(value) >> 63),
                      {digits.digits, digits.count, digits.exponent});
}

char* WriteShortest(char* out, double value, const DecimalText& text) {
  constexpr std::uint64_t kFifteenDigits = 1'000'000'000'000'000;
  std::uint64_t digits = text.whole;
  int decimals = text.decimals;
  while (digits % 10 == 0 && digits != 0) {
    digits /= 10;
    --decimals;
  }
  if (digits == 0 || digits >= kFifteenDigits || text.decimals < 0 || text.decimals > 22 ||
      text.whole > (std::uint64_t{1} << 53) ||
      std::bit_cast<std::uint64_t>(DecimalTextValue(text)) != std::bit_cast<std::uint64_t>(value))
    return WriteShortest(out, value);
  // The digit count from the bit length: log10(2) is about 1233 / 4096, the count that estimate
  // or one more.
  const int estimate = ((64 - std::countl_zero(digits)) * 1233) >> 12;
  const int count = estimate + (digits >= kPowers[static_cast<std::size_t>(estimate)] ? 1 : 0);
  const Decimal decimal{digits * kPowers[static_cast<std::size_t>(kDigits - count)], count,
                        count - 1 - decimals};
  *out = '-';
  return WriteDecimal(out + (text.negative ? 1 : 0), decimal);
}

}  // namespace kelvor::text
