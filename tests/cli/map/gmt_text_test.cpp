// Text handed to GMT: letters its fonts have reach the picture as written, and nothing in a text
// is read as GMT's syntax.
#include "map/gmt_text.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kelvor::cli
