// The COF and SHC readers: the shipped files, the rules of time between snapshots, every kind of
// malformed line with its line number and reason, and the limits of a model file.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "field_model.h"

namespace {

using kelvor::fieldmodel::Evaluator;
using kelvor::fieldmodel::Model;
using kelvor::fieldmodel::ReadCof;
using kelvor::fieldmodel::ReadResult;
using kelvor::fieldmodel::ReadShc;

// The trailing slash lets a test append a bare file name. The last test also passes this string
// itself as the path of a directory, and expects the message to repeat it with the slash.
const std::string kModels = std::string(KELVOR_SOURCE_DIR) + "/data/models/";

// Reads from memory, so a test needs no file on disk. "test.COF" is only a label: it comes back in
// error.file and at the start of error.Message(), and ExpectRefused is given the same text to
// compare.
ReadResult Cof(const std::string& text) {
  std::istringstream in(text);
  return ReadCof(in, "test.COF");
}

// As Cof, but here the label matters for a good file too: an SHC header carries no model name, and
// the tests expect the name "test", the label without its extension.
ReadResult Shc(const std::string& text) {
  std::istringstream in(text);
  return ReadShc(in, "test.shc");
}

// A complete COF of degree 2 (header, eight coefficient lines, terminator), with line `line`
// (1 is the header) replaced by `replacement` when given.
std::string SmallCof(int line = 0, const std::string& replacement = "") {
  const char* lines[] = {"2025.0 WMM-TEST 11/13/2024",
                         "  1  0  -29351.8       0.0       12.0        0.0",
                         "  1  1   -1410.8    4545.4        9.7      -21.5",
                         "  2  0   -2556.6       0.0      -11.6        0.0",
                         "  2  1    2951.1   -3133.6       -5.2      -27.7",
                         "  2  2    1649.3    -815.1       -8.0      -12.1",
                         "999999999999999999999999999999999999999999999999",
                         "999999999999999999999999999999999999999999999999"};
  std::string text;
  // `line` 0 matches no index, so nothing is replaced. An empty replacement leaves a blank line
  // rather than removing one, which keeps the later line numbers; a replacement with its own "\n"
  // inside moves them down.
  for (int i = 0; i < 8; ++i) text += (i + 1 == line ? replacement : lines[i]) + std::string("\n");
  return text;
}

// An SHC file of degree 1..2 with three snapshots, 2000, 2010 and 2030; g(1,0) is -30000, -29000
// and -28000 in them, every other coefficient a constant.
std::string SmallShc(int line = 0, const std::string& replacement = "") {
  const char* lines[] = {"# a test model",
                         "1 2 3 2 1 2000.0 2030.0",
                         "  2000.0 2010.0 2030.0",
                         "1  0 -30000 -29000 -28000",
                         "1  1  -2000  -2000  -2000",
                         "1 -1   5000   5000   5000",
                         "2  0  -2000  -2000  -2000",
                         "2  1   3000   3000   3000",
                         "2 -1  -2500  -2500  -2500",
                         "2  2   1600   1600   1600",
                         "2 -2   -600   -600   -600"};
  std::string text;
  for (int i = 0; i < 11; ++i) text += (i + 1 == line ? replacement : lines[i]) + std::string("\n");
  return text;
}

TEST(Readers, read_the_shipped_models) {
  struct Case {
    std::string file;
    std::string name;
    int degree;
    // The first two are the expected valid range in decimal years, the last the g(1,0) listed for
    // the first of them.
    double from, to, g10AtFrom;
  };
  const Case cases[] = {
      {std::string(KELVOR_SOURCE_DIR) + "/data/WMM.COF", "WMM-2010", 12, 2010, 2015, -29496.6},
      {kModels + "WMM2015.COF", "WMM-2015", 12, 2015, 2020, -29438.5},
      {kModels + "WMM2015v2.COF", "WMM-2015v2", 12, 2015, 2020, -29438.2},
      {kModels + "WMM2020.COF", "WMM-2020", 12, 2020, 2025, -29404.5},
      {kModels + "WMM2025.COF", "WMM-2025", 12, 2025, 2030, -29351.8},
      {kModels + "IGRF14.shc", "IGRF14", 13, 1900, 2030, -31543},
  };
  for (const Case& c : cases) {
    // The same entry point takes both formats. The ASSERT below must come before the model is
    // dereferenced, and it ends the whole test, so the files after a bad one go unchecked.
    const ReadResult result = kelvor::fieldmodel::ReadModelFile(c.file);
    ASSERT_TRUE(result) << result.error.Message();
    const Model& model = *result.model;
    EXPECT_EQ(model.Name(), c.name);
    EXPECT_EQ(model.Degree(), c.degree) << c.file;
    EXPECT_EQ(model.ValidFrom(), c.from) << c.file;
    EXPECT_EQ(model.ValidTo(), c.to) << c.file;
    Evaluator evaluator(model);
    evaluator.SetDate(c.from);
    // Exact equality is meant: at the model's first date no time has passed, so no rate is added
    // and the value must be the number in the file, without rounding.
    EXPECT_EQ(evaluator.G(1, 0), c.g10AtFrom) << c.file;
  }
}

TEST(Readers, igrf_is_piecewise_linear_with_the_prediction_as_its_last_segment) {
  const ReadResult result = kelvor::fieldmodel::ReadShcFile(kModels + "IGRF14.shc");
  ASSERT_TRUE(result) << result.error.Message();
  // Snapshots every five years from 1900 to 2030 are 27 epochs, and so 26 segments between them.
  EXPECT_EQ(result.model->Segments().size(), 26u);
  Evaluator e(*result.model);
  // g(1,0): -29403.41 in 2020, -29350.0 in 2025, -29287.0 in 2030 (the predicted end).
  e.SetDate(2025.0);  // a snapshot epoch: its value, and the slope of the following segment
  EXPECT_DOUBLE_EQ(e.G(1, 0), -29350.0);
  e.SetDate(2027.5);
  // Halfway through the last segment: the rise from -29350.0 to -29287.0 is 63 in five years, or
  // 12.6 a year, and 2.5 years of it give -29350.0 + 31.5 = -29318.5.
  EXPECT_NEAR(e.G(1, 0), -29318.5, 1e-9);
  e.SetDate(2030.0);  // the last epoch: the prediction's end
  EXPECT_NEAR(e.G(1, 0), -29287.0, 1e-9);
  e.SetDate(2024.999);
  // Just before the snapshot the segment from 2020 still holds, with its slope of 53.41 / 5 =
  // 10.682 a year. The next segment's 12.6 would miss by about 0.002, far more than the tolerance.
  EXPECT_NEAR(e.G(1, 0), -29350.0 - 0.001 * (-29350.0 + 29403.41) / 5, 1e-9);
  // Degrees 11..13 are zero before 2000 and grow in from there.
  e.SetDate(1995.0);
  EXPECT_EQ(e.G(13, 0), 0.0);
}

TEST(Readers, snapshots_and_rates_follow_the_segment_that_starts_at_or_before_the_date) {
  const ReadResult result = Shc(SmallShc());
  ASSERT_TRUE(result) << result.error.Message();
  EXPECT_EQ(result.model->Name(), "test");
  EXPECT_EQ(result.model->Degree(), 2);
  // g(1,0) over time, and its yearly rate.
  const struct {
    // The values outside the snapshots follow from the nearest segment: 1990 is -30000 - 10 * 100
    // = -31000, and 2040 is -28000 + 10 * 50 = -27500.
    double year, g10, rate;
  } cases[] = {
      {1990.0, -31000, 100},  // before the first snapshot: the first segment continued
      {2000.0, -30000, 100}, {2005.0, -29500, 100},
      {2010.0, -29000, 50},                         // at a snapshot: the following segment's slope
      {2020.0, -28500, 50},  {2030.0, -28000, 50},  // the last epoch ends the last segment
      {2040.0, -27500, 50},                         // and beyond it, continued
  };
  // Only g(1,0) changes, so the down component's rate at a fixed point is proportional to its
  // rate; and it is the change of the field just after the date.
  Evaluator e(*result.model);
  e.SetDate(2005.0);
  // In 2005 g(1,0) changes by 100 a year, so dividing by 100 gives the down component's rate for a
  // change of 1 a year. The loop scales it by each case's rate; from 2010 on, z_rate must
  // therefore be half of what it is here.
  const double zRatePerRate = e.Evaluate(45, 10, 0).z_rate / 100;
  for (const auto& c : cases) {
    e.SetDate(c.year);
    EXPECT_NEAR(e.G(1, 0), c.g10, 1e-9) << c.year;
    EXPECT_EQ(e.H(1, 1), 5000) << c.year;
    const kelvor::fieldmodel::FieldValues now = e.Evaluate(45, 10, 0);
    EXPECT_NEAR(now.z_rate, zRatePerRate * c.rate, 1e-9 * std::abs(now.z_rate)) << c.year;
    // The step goes forward because the rate at a snapshot belongs to the segment that follows. A
    // step back from 2010 would measure the earlier slope, twice as steep. The field is linear in
    // time within a segment, so the quotient equals the rate up to rounding.
    e.SetDate(c.year + 0.01);
    EXPECT_NEAR((e.Evaluate(45, 10, 0).z - now.z) / 0.01, now.z_rate, 1e-6) << c.year;
  }
}

TEST(Readers, a_cof_has_the_degree_its_lines_declare) {
  // Degree 2 from the small file; a high-resolution degree (133) from a generated one.
  const ReadResult small = Cof(SmallCof());
  ASSERT_TRUE(small) << small.error.Message();
  EXPECT_EQ(small.model->Degree(), 2);
  EXPECT_EQ(small.model->Name(), "WMM-TEST");

  std::string text = "2025.0 HIGH-RESOLUTION\n";
  // Each line gives g = n + m + 0.5, h = -1 (0 for order 0), dg = 0.1 and dh = 0, so an expected
  // value can be worked out from n and m alone. The 9044 lines stay well below the line count
  // limit.
  for (int n = 1; n <= kelvor::fieldmodel::kMaxDegree; ++n)
    for (int m = 0; m <= n; ++m)
      text += std::to_string(n) + " " + std::to_string(m) + " " + std::to_string(n + m) + ".5 " +
              (m == 0 ? "0" : "-1") + " 0.1 0\n";
  text += "9999\n";
  const ReadResult high = Cof(text);
  ASSERT_TRUE(high) << high.error.Message();
  EXPECT_EQ(high.model->Degree(), kelvor::fieldmodel::kMaxDegree);
  Evaluator e(*high.model);
  e.SetDate(2027.0);
  // g(133,7) starts as 133 + 7 + 0.5 = 140.5 and gains 0.1 a year for the two years since the
  // epoch 2025. The h below has a rate of 0 and so keeps its value exactly.
  EXPECT_DOUBLE_EQ(e.G(133, 7), 140.5 + 2 * 0.1);
  EXPECT_EQ(e.H(133, 133), -1);
}

TEST(Readers, accept_cr_lf_line_ends_blank_lines_and_a_last_line_without_its_end) {
  std::string crlf = SmallCof();
  // After the replacement the LF sits at i + 1, so the search resumes at i + 2. From i + 1 it
  // would find the same LF again and never end.
  for (std::size_t i = crlf.find('\n'); i != std::string::npos; i = crlf.find('\n', i + 2))
    crlf.replace(i, 1, "\r\n");
  EXPECT_TRUE(Cof(crlf)) << Cof(crlf).error.Message();
  // The replacement puts an empty line before the coefficient and a line holding just a tab after
  // it, so a line of white space has to count as blank too.
  EXPECT_TRUE(Cof(SmallCof(3, "\n  1  1   -1410.8    4545.4        9.7      -21.5\n\t")));
  std::string noEnd = SmallShc();
  // Drops the LF after h(2,2). A reader that ignored an unfinished last line would report that
  // coefficient as missing.
  noEnd.pop_back();
  EXPECT_TRUE(Shc(noEnd)) << Shc(noEnd).error.Message();
  EXPECT_TRUE(Shc("\n# another comment\n" + SmallShc(6, "# inside\n1 -1   5000   5000   5000")));
}

// The line limit counts the characters before the line end, whatever the end: LF, CR LF, or the
// end of the file (the terminator line, cut off after its characters).
TEST(Readers, hold_lines_to_the_limit_at_each_kind_of_line_end) {
  constexpr std::size_t kLimit = kelvor::fieldmodel::kLineLimit;
  const std::string coefficient = "  1  1   -1410.8    4545.4        9.7      -21.5";
  // `length` must be at least line.size(): the subtraction is unsigned, and a shorter length would
  // wrap to a huge count that std::string refuses with an exception.
  const auto padded = [](std::string line, std::size_t length) {
    return line + std::string(length - line.size(), ' ');
  };
  struct Case {
    std::size_t length;  // of the coefficient line or the last line, without its end
    const char* end;     // "\n", "\r\n", or "" for a last line without an end
    bool accepted;
  };
  // The CR LF case at exactly the limit shows that the CR is not counted: its 1024 characters take
  // 1026 bytes with the line end. The lengths just above the limit must be refused for each kind
  // of end.
  const Case cases[] = {
      {kLimit, "\n", true},      {kLimit, "\r\n", true},      {kLimit, "", true},
      {kLimit + 1, "\n", false}, {kLimit + 1, "\r\n", false}, {kLimit + 1, "", false},
      {kLimit + 2, "\n", false}, {kLimit + 2, "\r\n", false}, {kLimit + 2, "", false},
      {kLimit + 3, "\n", false}, {3 * kLimit, "\n", false},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.length) + " characters and \"" + c.end + "\"";
    // A coefficient line (line 3) with that end, or a terminator line of that length last.
    std::string text;
    if (*c.end != '\0') {
      // SmallCof adds the LF itself, so only the CR has to be supplied here.
      text = SmallCof(3, padded(coefficient, c.length) + (c.end[0] == '\r' ? "\r" : ""));
    } else {
      text = SmallCof();
      // Cuts the text at the first terminator, which removes both terminator lines. The padded one
      // added next is then the last line, with no line end after it.
      text.resize(text.find("9999"));
      text += padded("9999", c.length);
    }
    const ReadResult result = Cof(text);
    if (c.accepted) {
      EXPECT_TRUE(result) << what << ": " << result.error.Message();
      continue;
    }
    ASSERT_FALSE(result) << what;
    // The message spells out 1024 while the lengths come from kLineLimit, so a change of the limit
    // needs a change here too.
    EXPECT_EQ(result.error.reason, "longer than 1024 characters, the limit for a line") << what;
  }
}

// One bad input and the refusal expected for it; `what` is only the label printed when a check
// fails.
struct Malformed {
  const char* what;
  std::string text;
  // Counted from 1. A file that ends too early is reported one past its last line, even when that
  // line is unfinished: an empty file gives 1, two lines give 3, two lines and a piece of a third
  // give 4.
  long line;
  const char* reason;
};

// The ASSERT returns from this helper alone, so when one input is wrongly accepted the caller's
// loop still goes on to the remaining cases.
void ExpectRefused(const Malformed& c, const ReadResult& result, const std::string& file) {
  ASSERT_FALSE(result) << c.what;
  EXPECT_EQ(result.error.file, file) << c.what;
  EXPECT_EQ(result.error.line, c.line) << c.what << ": " << result.error.Message();
  EXPECT_EQ(result.error.reason, c.reason) << c.what;
}

TEST(Readers, refuse_every_malformed_cof_line_with_its_number_and_reason) {
  const std::string terminator = "9999999999\n";
  const Malformed cases[] = {
      {"empty file", "", 1, "no header line"},
      {"no epoch", SmallCof(1, "WMM-2025 2025.0"), 1, "no epoch at the start of the header line"},
      {"epoch out of range", SmallCof(1, "20250 WMM"), 1, "the epoch 20250 is outside [1, 10000)"},
      {"no name", SmallCof(1, "2025.0"), 1, "the header has no model name after the epoch"},
      {"header lost", SmallCof(1, "1 0 -29351.8 0.0 12.0 0.0"), 1,
       "the header begins with two numbers, not with the epoch and the model's name"},
      {"long name", SmallCof(1, "2025.0 ABCDEFGHIJKLMNOPQRST"), 1,
       "the model name \"ABCDEFGHIJKLMNOPQRST\" is longer than 19 characters"},
      {"five fields", SmallCof(3, "1 1 -1410.8 4545.4 9.7"), 3,
       "5 fields, not the six of a coefficient line (n m g h dg dh)"},
      {"seven fields", SmallCof(3, "1 1 -1410.8 4545.4 9.7 -21.5 0"), 3,
       "more than six fields, not the six of a coefficient line (n m g h dg dh)"},
      {"fractional degree", SmallCof(3, "1.0 1 -1410.8 4545.4 9.7 -21.5"), 3,
       "the degree n \"1.0\" is not a whole number"},
      {"order not a number", SmallCof(3, "1 x -1410.8 4545.4 9.7 -21.5"), 3,
       "the order m \"x\" is not a whole number"},
      {"degree 0", SmallCof(3, "0 0 -1410.8 4545.4 9.7 -21.5"), 3, "degree 0 is below 1"},
      {"degree beyond the limit", SmallCof(3, "134 1 -1410.8 4545.4 9.7 -21.5"), 3,
       "degree 134 is beyond 133, the highest the library holds"},
      {"negative order", SmallCof(3, "1 -1 -1410.8 4545.4 9.7 -21.5"), 3, "order -1 is below 0"},
      {"order above degree", SmallCof(3, "1 2 -1410.8 4545.4 9.7 -21.5"), 3,
       "order 2 is above degree 1"},
      {"decimal comma", SmallCof(3, "1 1 -1410,8 4545.4 9.7 -21.5"), 3,
       "g \"-1410,8\" is not a finite number"},
      {"infinity", SmallCof(3, "1 1 -1410.8 inf 9.7 -21.5"), 3, "h \"inf\" is not a finite number"},
      {"nan", SmallCof(3, "1 1 -1410.8 4545.4 nan -21.5"), 3, "dg \"nan\" is not a finite number"},
      {"overflow", SmallCof(3, "1 1 -1410.8 4545.4 9.7 1e999"), 3,
       "dh \"1e999\" is not a finite number"},
      {"hexadecimal", SmallCof(3, "1 1 0x10 4545.4 9.7 -21.5"), 3,
       "g \"0x10\" is not a finite number"},
      {"control byte", SmallCof(3, "1 1 -1410.8\x01 4545.4 9.7 -21.5"), 3,
       "g \"-1410.8\\x01\" is not a finite number"},
      {"repeated coefficient", SmallCof(4, "1 1 -1410.8 4545.4 9.7 -21.5"), 4,
       "g(1, 1) was given before, on line 3"},
      {"missing coefficient", SmallCof(3, ""), 7,
       "the coefficient g(1, 1) is missing: a model of degree 2 needs every order of every degree "
       "up to it"},
      {"no coefficients", "2025.0 WMM\n" + terminator, 2,
       "no coefficient lines before the terminator"},
      {"cut off", "2025.0 WMM\n1 0 -29351.8 0.0 12.0 0.0\n", 3,
       "the file ends before its terminator line (9999...)"},
      {"cut off within its last line", "2025.0 WMM\n1 0 -29351.8 0.0 12.0 0.0\n1 1 -1410.8 45", 4,
       "the file ends before its terminator line (9999...)"},
      {"lone CR", SmallCof(3, "1 1 -1410.8 4545.4\r9.7 -21.5"), 3,
       "a lone CR: lines end in LF or CR LF"},
      {"line too long", SmallCof(3, "1 1 -1410.8 4545.4 9.7 -21.5" + std::string(1000, ' ')), 3,
       "longer than 1024 characters, the limit for a line"},
  };
  for (const Malformed& c : cases) ExpectRefused(c, Cof(c.text), "test.COF");
}

TEST(Readers, refuse_every_malformed_shc_line_with_its_number_and_reason) {
  const Malformed cases[] = {
      {"empty file", "", 1,
       "the file ends before its header line (nmin nmax ntimes order steps start end)"},
      {"comments only", "# IGRF\n# nothing else\n", 3,
       "the file ends before its header line (nmin nmax ntimes order steps start end)"},
      {"no epochs", "1 2 3 2 1 2000.0 2030.0\n", 2,
       "the file ends before its line of snapshot epochs"},
      {"short header", SmallShc(2, "1 2 3 2 1 2000.0"), 2,
       "the header needs the seven values nmin nmax ntimes order steps start end, not 6"},
      {"header not whole", SmallShc(2, "1 2.5 3 2 1 2000.0 2030.0"), 2,
       "nmax \"2.5\" is not a whole number"},
      {"header range", SmallShc(2, "1 2 3 2 1 2000.0 nan"), 2,
       "the valid range \"2000.0\" to \"nan\" is not two finite numbers"},
      {"degrees reversed", SmallShc(2, "3 2 3 2 1 2000.0 2030.0"), 2,
       "the degrees nmin 3 to nmax 2 are not within 1..133"},
      {"degree beyond the limit", SmallShc(2, "1 134 3 2 1 2000.0 2030.0"), 2,
       "the degrees nmin 1 to nmax 134 are not within 1..133"},
      {"no snapshots", SmallShc(2, "1 2 0 2 1 2000.0 2030.0"), 2, "ntimes 0 is not within 1..512"},
      {"spline order", SmallShc(2, "1 2 3 4 1 2000.0 2030.0"), 2,
       "order 4 is not 2: the library interpolates linearly between snapshots"},
      {"range reversed", SmallShc(2, "1 2 3 2 1 2030.0 2000.0"), 2,
       "the valid range starts after it ends (2030.0 > 2000.0)"},
      {"too few epochs", SmallShc(3, "2000.0 2010.0"), 3,
       "the epoch line has 2 values, not the 3 the header declares"},
      {"too many epochs", SmallShc(3, "2000.0 2010.0 2030.0 2035.0"), 3,
       "the epoch line has more than 3 values, not the 3 the header declares"},
      {"epoch not a number", SmallShc(3, "2000.0 2010,0 2030.0"), 3,
       "the epoch \"2010,0\" is not a finite number"},
      {"epochs out of order", SmallShc(3, "2000.0 2030.0 2010.0"), 3,
       "the epoch 2010.0 does not follow the one before it"},
      {"range beyond the epochs", SmallShc(3, "2000.0 2010.0 2020.0"), 3,
       "the valid range of the header, 2000 to 2030, is not that of the snapshot epochs, 2000 to "
       "2020"},
      {"first snapshot before the header's start", SmallShc(3, "1999.0 2010.0 2030.0"), 3,
       "the valid range of the header, 2000 to 2030, is not that of the snapshot epochs, 1999 to "
       "2030"},
      {"last snapshot after the header's end", SmallShc(2, "1 2 3 2 1 2000.0 2025.0"), 3,
       "the valid range of the header, 2000 to 2025, is not that of the snapshot epochs, 2000 to "
       "2030"},
      {"missing value", SmallShc(5, "1 1 -2000 -2000"), 5,
       "4 fields, not the 5 of a coefficient line (n m and a value for each snapshot)"},
      {"extra value", SmallShc(5, "1 1 -2000 -2000 -2000 0"), 5,
       "more than 5 fields, not the 5 of a coefficient line (n m and a value for each snapshot)"},
      {"degree not whole", SmallShc(5, "one 1 -2000 -2000 -2000"), 5,
       "the degree n \"one\" is not a whole number"},
      {"order not whole", SmallShc(5, "1 +-1 -2000 -2000 -2000"), 5,
       "the order m \"+-1\" is not a whole number"},
      {"degree beyond the header", SmallShc(5, "3 1 -2000 -2000 -2000"), 5,
       "degree 3 is beyond 2, the header's highest"},
      {"order beyond the degree", SmallShc(5, "1 -2 -2000 -2000 -2000"), 5, "order -2 is below -1"},
      {"value not finite", SmallShc(5, "1 1 -2000 1e400 -2000"), 5,
       "the value \"1e400\" is not a finite number"},
      {"repeated h", SmallShc(9, "2 -2 -600 -600 -600"), 11, "h(2, 2) was given before, on line 9"},
      {"missing coefficient", SmallShc(8, "# gone"), 12,
       "the file ends without the coefficient g(2, 1)"},
      {"lone CR", SmallShc(4, "1  0 -30000\r-29000 -28000"), 4,
       "a lone CR: lines end in LF or CR LF"},
  };
  for (const Malformed& c : cases) ExpectRefused(c, Shc(c.text), "test.shc");
}

TEST(Readers, hold_the_line_length_and_line_count_limits) {
  // 1024 characters are a line; 1025 are not, with or without a CR LF's CR.
  const std::string line = "1 1 -1410.8 4545.4 9.7 -21.5";
  // Exactly 1024 characters, the coefficient line's 28 and 996 spaces. The limit is written out
  // here rather than taken from kLineLimit.
  const std::string full = line + std::string(1024 - line.size(), ' ');
  EXPECT_TRUE(Cof(SmallCof(3, full)));
  EXPECT_TRUE(Cof(SmallCof(3, full + "\r")));
  EXPECT_FALSE(Cof(SmallCof(3, full + " ")));
  // A line without end (a device without line ends) stops at the limit.
  const ReadResult endless = Cof(SmallCof() + std::string(10'000'000, 'x'));
  EXPECT_TRUE(endless) << "read up to its terminator";
  const ReadResult noEnd = Cof("2025.0 WMM\n" + std::string(10'000'000, '1'));
  ASSERT_FALSE(noEnd);
  EXPECT_EQ(noEnd.error.line, 2);

  // 100,000 lines are a file (blank lines between the coefficients); 100,001 are not.
  const std::string head = "2025.0 WMM\n1 0 -29351.8 0.0 12.0 0.0\n1 1 -1410.8 4545.4 9.7 -21.5\n";
  const std::string blanks(kelvor::fieldmodel::kLineCountLimit - 4, '\n');
  EXPECT_TRUE(Cof(head + blanks + "9999\n"));
  const ReadResult tooLong = Cof(head + blanks + "\n9999\n");
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error.line, kelvor::fieldmodel::kLineCountLimit + 1);
  EXPECT_EQ(tooLong.error.reason, "beyond 100000 lines, the limit for a model file");
  // Blank lines count towards the limit, so the reader gives up on the last of these and never
  // reaches the well-formed model behind them.
  const ReadResult tooManyComments = Shc(std::string(100001, '\n') + SmallShc());
  ASSERT_FALSE(tooManyComments);
  EXPECT_EQ(tooManyComments.error.line, 100001);
}

TEST(Readers, read_numbers_in_the_c_form_under_a_decimal_comma_locale) {
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is missing";
  const ReadResult result = Cof(SmallCof());
  const ReadResult comma = Cof(SmallCof(3, "1 1 -1410,8 4545.4 9.7 -21.5"));
  // Restored before the first check on the results: a failing ASSERT leaves the test at once, and
  // the tests after it would then run under the German locale.
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_TRUE(result) << result.error.Message();
  // A conversion that followed the locale would stop at the point and give -1410. No date is set,
  // and the value expected is the one listed for the epoch.
  EXPECT_EQ(Evaluator(*result.model).G(1, 1), -1410.8);
  EXPECT_FALSE(comma);
}

TEST(Readers, name_the_file_that_cannot_be_read) {
  const std::string missing = kModels + "no-such-model.COF";
  const ReadResult gone = kelvor::fieldmodel::ReadModelFile(missing);
  ASSERT_FALSE(gone);
  // A file that cannot be opened has no line to point at, so the message is the path and the
  // reason; the last check shows the form with a line number.
  EXPECT_EQ(gone.error.Message(), missing + ": cannot be opened");
  const ReadResult directory = kelvor::fieldmodel::ReadModelFile(kModels);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error.Message(), kModels + ": is a directory, not a model file");
  EXPECT_EQ(Cof(SmallCof(3, "1 2 0 0 0 0")).error.Message(),
            "test.COF line 3: order 2 is above degree 1");
}

}  // namespace
