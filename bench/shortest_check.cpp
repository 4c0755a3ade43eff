// kelvor_shortest_check [MILLIONS]: compares the number writers of the batch and the grids with
// the library's reference forms on many millions of doubles, byte for byte, and exits 1 when any
// differ. WriteShortest against std::to_chars (shortest round trip, written at once and from the
// digits FindShortest found first), the
// digits echoed from a plain decimal against std::to_chars of the double read, Fixed against
// printf's "%.*f". MILLIONS (default 10) is the count of doubles of each random class.
//
// The classes: random bit patterns of every exponent (subnormals, zeros, infinities and NaN
// among them); random doubles of every binade from 2^-1074 to 2^1023; the powers of ten from
// 1e-323 to 1e308 and their neighbours within 4 ulps; the boundaries between the fixed and the
// exponent forms and of the exact path (2^-9, 1e-4/1e-5, 1e15, 1e16, 1e17, 1e21, 1e22) and
// their neighbours; exact ties k + 1/2 at the scale of every binade; short decimals k / 10^j of
// 1 to 17 digits; every decimal count 0 to 22 of a plain decimal; and Fixed at 0 to 17 places.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "text/parse.h"
#include "text/shortest.h"
#include "text/text.h"

namespace {

using kelvor::text::DecimalText;

struct Tally {
  std::uint64_t checked = 0, mismatches = 0;
};

std::string_view Reference(double value, char* buffer) {
  return {buffer, std::to_chars(buffer, buffer + 64, value).ptr};
}

void Report(const char* what, double value, std::string_view got, std::string_view want) {
  std::fprintf(stderr, "%s: %a written as \"%.*s\", expected \"%.*s\"\n", what, value,
               static_cast<int>(got.size()), got.data(), static_cast<int>(want.size()),
               want.data());
}

// Both signs of value.
void Check(double value, Tally& tally, const char* what) {
  for (const double v : {value, -value}) {
    char got[kelvor::text::kShortestRoom], want[64];
    const std::string_view written(got, kelvor::text::WriteShortest(got, v) - got);
    const std::string_view expected = Reference(v, want);
    // And in two steps, the digits found first, as a row's numbers are.
    kelvor::text::ShortestDigits digits;
    kelvor::text::FindShortest(&v, 1, &digits);
    char twoSteps[kelvor::text::kShortestRoom];
    const std::string_view found(twoSteps,
                                 kelvor::text::WriteShortest(twoSteps, v, digits) - twoSteps);
    ++tally.checked;
    if (written != expected && ++tally.mismatches <= 5) Report(what, v, written, expected);
    if (found != expected && ++tally.mismatches <= 5) Report(what, v, found, expected);
  }
}

void Neighbours(double value, int ulps, Tally& tally, const char* what) {
  double below = value, above = value;
  Check(value, tally, what);
  for (int i = 0; i < ulps; ++i) {
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, std::numeric_limits<double>::infinity());
    Check(below, tally, what);
    Check(above, tally, what);
  }
}

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool Finish(const char* what, const Tally& tally) {
  std::printf("%-46s %12llu values, %llu differ\n", what,
              static_cast<unsigned long long>(tally.checked),
              static_cast<unsigned long long>(tally.mismatches));
  return tally.mismatches == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double millions = argc > 1 ? std::atof(argv[1]) : 10;
  if (!(millions > 0)) {
    std::fprintf(stderr, "usage: kelvor_shortest_check [MILLIONS]\n");
    return 2;
  }
  const auto count = static_cast<std::uint64_t>(millions * 1e6);
  std::mt19937_64 random(20270104);
  bool ok = true;

  {
    Tally tally;
    for (std::uint64_t i = 0; i < count / 2; ++i) Check(FromBits(random()), tally, "random bits");
    for (const double v :
         {0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
          std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()})
      Neighbours(v, 64, tally, "random bits");
    ok &= Finish("random bit patterns (NaN, inf, subnormals)", tally);
  }
  {
    Tally tally;
    const std::uint64_t perBinade = count / 2046 + 1;
    for (int biased = 0; biased < 2047; ++biased)
      for (std::uint64_t i = 0; i < perBinade; ++i)
        Check(FromBits((static_cast<std::uint64_t>(biased) << 52) | (random() >> 12)), tally,
              "binade");
    ok &= Finish("every binade, random significands", tally);
  }
  {
    // The binades the batch's values have (2^-9 to 1e15) once more, where the exact path works.
    Tally tally;
    const std::uint64_t perBinade = count / 59 + 1;
    for (int exponent = -9; exponent <= 49; ++exponent)
      for (std::uint64_t i = 0; i < perBinade; ++i)
        Check(FromBits((static_cast<std::uint64_t>(exponent + 1023) << 52) | (random() >> 12)),
              tally, "exact binade");
    ok &= Finish("binades 2^-9 to 2^49, random significands", tally);
  }
  {
    Tally tally;
    for (int e = -323; e <= 308; ++e) {
      char text[16];
      std::snprintf(text, sizeof text, "1e%d", e);
      double power = 0;
      std::from_chars(text, text + std::strlen(text), power);
      Neighbours(power, 4, tally, "power of ten");
      for (const int k : {2, 5, 9}) Neighbours(power * k, 2, tally, "power of ten");
    }
    for (const double v :
         {0x1p-9, 1e-4, 1e-5, 0.00009999999999999999, 1e15, 1e16, 1e17, 1e21, 1e22, 1e23,
          9007199254740992.0, 999999999999999.9, 9999999999999998.0, 99999999999999999999.0})
      Neighbours(v, 1000, tally, "threshold");
    ok &= Finish("powers of ten, form and path thresholds", tally);
  }
  {
    // k + 1/2 scaled to every binade: values halfway between two integers of their scale.
    Tally tally;
    const std::uint64_t perBinade = count / 1000 + 1;
    for (int scale = -500; scale < 500; ++scale)
      for (std::uint64_t i = 0; i < perBinade; ++i) {
        const std::uint64_t k = random() >> (11 + random() % 40);
        Check(std::ldexp(static_cast<double>(k) + 0.5, scale), tally, "tie");
      }
    ok &= Finish("ties k + 1/2 at every scale", tally);
  }
  {
    // Short decimals k / 10^j, whose shortest form ends early (and sometimes in a tie).
    Tally tally;
    static const double kTens[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    const std::uint64_t perShape = count / (17 * 18) + 1;
    for (int digits = 1; digits <= 17; ++digits) {
      const auto top = static_cast<std::uint64_t>(kTens[digits]);
      for (int j = 0; j <= 17; ++j)
        for (std::uint64_t i = 0; i < perShape; ++i)
          Check(static_cast<double>(random() % top) / kTens[j], tally, "short decimal");
    }
    ok &= Finish("short decimals k / 10^j, 1 to 17 digits", tally);
  }
  {
    // A plain decimal of every decimal count, echoed from its digits.
    Tally tally;
    const std::uint64_t perCount = count / 23 + 1;
    for (int decimals = 0; decimals <= 22; ++decimals)
      for (std::uint64_t i = 0; i < perCount; ++i) {
        const int digits = decimals + 1 + static_cast<int>(random() % 6);
        if (digits > 19) continue;
        std::string text = random() % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
          if (d == digits - decimals) text += '.';
          text += static_cast<char>('0' + random() % 10);
        }
        if (decimals == 0 && random() % 4 == 0) text += std::string(random() % 4, '0');
        DecimalText decimal;
        double value = 0;
        if (!kelvor::text::ReadPlainDecimal(text, decimal, value)) continue;  // beyond 2^53
        char got[kelvor::text::kShortestRoom], want[64];
        const std::string_view written(got, kelvor::text::WriteShortest(got, value, decimal) - got);
        const std::string_view expected = Reference(value, want);
        ++tally.checked;
        if (written != expected && ++tally.mismatches <= 5)
          Report(text.c_str(), value, written, expected);
      }
    ok &= Finish("plain decimals of 0 to 22 decimals, echoed", tally);
  }
  {
    // Fixed against printf at every count of places the commands ask for and more.
    Tally tally;
    std::uniform_real_distribution<double> exponent(-12, 17);
    const std::uint64_t values = count / 20 + 1;
    for (std::uint64_t i = 0; i < values; ++i) {
      const double value = (i % 2 ? -1 : 1) * std::pow(10.0, exponent(random));
      const double tie = std::ldexp(static_cast<double>(random() >> 40) + 0.5, -(i % 8));
      for (const double v : {value, tie})
        for (int places = 0; places <= 17; ++places) {
          char want[512];
          std::snprintf(want, sizeof want, "%.*f", places, v);
          const std::string got = kelvor::text::Fixed(v, places);
          ++tally.checked;
          if (got != want && ++tally.mismatches <= 5) Report("Fixed", v, got, want);
        }
    }
    ok &= Finish("Fixed at 0 to 17 places against printf", tally);
  }
  std::printf(ok ? "all the same\n" : "DIFFERENCES\n");
  return ok ? 0 : 1;
}
