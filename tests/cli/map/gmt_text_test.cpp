// Text handed to GMT: letters its fonts have reach the picture as written, and nothing in a text
// is read as GMT's syntax.
#include "map/gmt_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor::cli {
namespace {

TEST(GmtLatin1Text, keeps_latin1_letters_and_makes_gmt_syntax_plain) {
  struct Case {
    std::string text, expected;
  };
  const Case kCases[] = {
      {"Declination (°)", "Declination (\\260)"},
      {"51.4779° N, 0.0015° W", "51.4779\\260 N, 0.0015\\260 W"},
      {"Müller \"2015\" 'v2'", "M\\374ller \"2015\" 'v2'"},
      // A modifier, an escape and an octal code of GMT's, drawn as they are written.
      {"WMM+tX@;red;\\260", "WMM\\053tX\\100;red;\\134260"},
      // Controls (a newline would end a line of a text file) and letters beyond Latin-1.
      {"a\nb\tc\x7f"
       "d",
       "abcd"},
      {"北京 € 🧭 x", "   x"},
      // Malformed UTF-8: a lone continuation byte, a cut-short sequence, an overlong form.
      {"a\xb0"
       "b\xc2",
       "ab"},
      {"\xc0\xaf"
       "c",
       "c"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GmtLatin1Text(c.text), c.expected);
  }
}

// A map writes all its levels with the decimals its interval needs: "3.0" beside "3.1", never "3"
// beside "3.1"; and the noise of k * 0.1 in doubles adds no decimals.
TEST(LevelDecimals, are_the_fewest_that_write_every_level_exactly) {
  struct Case {
    std::vector<double> values;
    int decimals;
  };
  const Case kCases[] = {
      {{10, 20, -30}, 0},
      {{3, 3.1, 3.2, 0.1}, 1},
      {{29 * 0.1, 30 * 0.1, 31 * 0.1}, 1},  // 2.9000000000000004, 3.0000000000000004
      {{-0.25, 0, 0.25}, 2},
      {{0.0005}, 4},
      {{2.5, 1e6}, 1},
      {{}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    EXPECT_EQ(LevelDecimals(c.values), c.decimals);
  }
  EXPECT_EQ(LevelLabel(3, 1), "3.0");
  EXPECT_EQ(LevelLabel(31 * 0.1, 1), "3.1");
  EXPECT_EQ(LevelLabel(-0.04, 1), "0.0");  // no "-0.0"
  EXPECT_EQ(LevelLabel(-2.5, 1), "-2.5");
}

}  // namespace
}  // namespace kelvor::cli
