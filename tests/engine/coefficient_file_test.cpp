// The coefficient file reader: header, coefficient lines, terminator, and the lines it must not
// store (short, non-finite, out of the arrays, pieces of over-long lines).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "test_support.h"
#include "wmm_calculator.h"

namespace {

using kelvor::test::TempDataDir;

const std::string kReadErrorText = "Error:reading Magnetic Model.\r\n";
const std::string kOpenErrorText = "Error:opening coefficient file.\r\n";

// The header and the terminator as the published WMM2010 file writes them.
const std::string kHeader = "    2010.0            WMM-2010        11/20/2009\n";
const std::string kEnd = "999999999999999999999999999999999999999999999999\n";
const std::string kLine11 = "1 1 5 6 7 8\n";

// Every array entry, the epoch and the name are preset before a reading, so anything the reader
// writes shows and anything it must leave alone can be checked.
constexpr double kUnset = -7777.25;
constexpr double kUnsetEpoch = 1234.5;

struct Values {
  double g, h, dg, dh;
};

class CoefficientFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_calc.m_ok) << m_calc.m_log;
    m_model = m_calc.WMM_AllocateModelMemory(m_calc.m_numTerms);
    ASSERT_NE(m_model, nullptr);
    for (auto* array : {&m_model->main_g, &m_model->main_h, &m_model->secvar_g, &m_model->secvar_h})
      for (std::size_t i = 0; i < kelvor::kModelArraySize; ++i) (*array)[i] = kUnset;
    m_model->epoch = kUnsetEpoch;
    std::strcpy(m_model->model_name, "previous");
  }

  bool Read(const std::string& content) {
    return m_calc.WMM_ReadCoefficientFile(m_dir.Write("WMM.COF", content), *m_model);
  }

  // Index 0 is 0, the indices in `want` hold their values, every other entry is untouched.
  void ExpectStored(const std::map<int, Values>& want) const {
    EXPECT_EQ(m_model->main_g[0], 0);
    EXPECT_EQ(m_model->main_h[0], 0);
    EXPECT_EQ(m_model->secvar_g[0], 0);
    EXPECT_EQ(m_model->secvar_h[0], 0);
    for (int i = 1; i < static_cast<int>(kelvor::kModelArraySize); ++i) {
      SCOPED_TRACE(i);
      const auto found = want.find(i);
      const Values v = found == want.end() ? Values{kUnset, kUnset, kUnset, kUnset} : found->second;
      EXPECT_EQ(m_model->main_g[i], v.g);
      EXPECT_EQ(m_model->main_h[i], v.h);
      EXPECT_EQ(m_model->secvar_g[i], v.dg);
      EXPECT_EQ(m_model->secvar_h[i], v.dh);
    }
  }

  TempDataDir m_dir;
  CWMMCalculator m_calc;
  std::unique_ptr<MagneticModel> m_model;
};

// A line of exactly 79 characters (the old 80-character read buffer's limit) beginning with
// `head`, followed by `tail`: a reader in 79-character pieces would take `tail` as a line.
std::string LongLine(const std::string& head, const std::string& tail) {
  return head + std::string(79 - head.size(), ' ') + tail;
}

// A coefficient line no case uses otherwise: (12,11), index 89.
const std::string kAnchor = "12 11 9 8 7 6\n";
constexpr int kAnchorIndex = 89;
constexpr Values kAnchorValues = {9, 8, 7, 6};

TEST_F(CoefficientFileTest, stores_each_complete_line_at_its_flat_index) {
  struct Case {
    const char* name;
    std::string body;  // between the header and the terminator
    std::map<int, Values> want;
  };
  const Case kCases[] = {
      {"(2,1) goes to index 4, fields in the order g, h, dg, dh",
       "  2  1    1.5   -2.5    3.25   -4.75\n",
       {{4, {1.5, -2.5, 3.25, -4.75}}}},
      {"leading white space and tabs", "\t 2\t 2 \t1 2\t 3 4\n", {{5, {1, 2, 3, 4}}}},
      {"(12,12) is the last index, 90", "12 12 0.0 0.9 0.1 0.0\n", {{90, {0, 0.9, 0.1, 0}}}},
      {"the later of two lines for (1,1) wins", "1 1 1 2 3 4\n1 1 5 6 7 8\n", {{2, {5, 6, 7, 8}}}},
      {"a blank before 9999 does not make a terminator",
       " 9999\n1 0 1 2 3 4\n",
       {{1, {1, 2, 3, 4}}}},
      {"three nines do not make a terminator", "999\n99\n1 0 1 2 3 4\n", {{1, {1, 2, 3, 4}}}},
      // Indices that an unchecked n(n+1)/2 + m would hit: (3,4) -> 10, (13,0) -> 91, (13,5) ->
      // 96 (outside), (2,-1) -> 2, (-3,-3) -> 0, (-2,-2) -> -1 (outside).
      {"degree 0: there is no monopole term, index 0 stays 0", "0 0 1 2 3 4\n", {}},
      {"order above degree", "3 4 1 2 3 4\n", {}},
      {"degree 13", "13 0 1 2 3 4\n13 5 1 2 3 4\n", {}},
      {"negative order", "2 -1 1 2 3 4\n", {}},
      {"negative degree and order", "-3 -3 1 2 3 4\n-2 -2 1 2 3 4\n", {}},
      {"fewer than six values", "1 0 1 2 3\n1 1\n\n", {}},
      {"a value that is not a number", "1 0 1 x 3 4\n1 1 1 2 3 -\n", {}},
      {"non-finite values", "1 0 nan 2 3 4\n1 1 1 inf 3 4\n2 0 1 2 -INF 4\n2 1 1 2 3 1e999\n", {}},
      {"a degree beyond the integer range", "12345678901234567890 0 1 2 3 4\n", {}},
      {"a coefficient line over 79 characters is read whole",
       "1 0" + std::string(80, ' ') + "1 2 3 4\n",
       {{1, {1, 2, 3, 4}}}},
      {"the tail of a long line is not a line of its own",
       LongLine("1 0 1 2 3 4", "2 1 5 6 7 8\n"),
       {{1, {1, 2, 3, 4}}}},
      {"a tail 9999 of a long line does not end the file",
       LongLine("1 0 1 2 3 4", "9999\n") + "1 1 5 6 7 8\n",
       {{1, {1, 2, 3, 4}}, {2, {5, 6, 7, 8}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Each file also holds the anchor line, so that it has a model even where the case's own
    // lines store nothing.
    EXPECT_TRUE(Read(kHeader + kAnchor + c.body + kEnd));
    EXPECT_EQ(m_calc.m_log, "");
    std::map<int, Values> want = c.want;
    want.emplace(kAnchorIndex, kAnchorValues);
    ExpectStored(want);
  }
}

TEST_F(CoefficientFileTest, the_terminator_ends_the_reading) {
  struct Case {
    const char* name;
    std::string content;
    std::map<int, Values> want;
  };
  const Case kCases[] = {
      {"lines after the terminator are not read",
       kHeader + kAnchor + kEnd + "1 0 1 2 3 4\n",
       {{kAnchorIndex, kAnchorValues}}},
      {"9999 followed by anything",
       kHeader + kAnchor + "9999 1 0 1 2 3 4\n1 1 1 2 3 4\n",
       {{kAnchorIndex, kAnchorValues}}},
      {"a terminator without a line end", kHeader + "1 0 1 2 3 4\n9999", {{1, {1, 2, 3, 4}}}},
      {"CR LF line ends",
       "2010.0 WMM-2010 11/20/2009\r\n1 0 1 2 3 4\r\n2 2 5 6 7 8\r\n9999\r\n",
       {{1, {1, 2, 3, 4}}, {5, {5, 6, 7, 8}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_TRUE(Read(c.content));
    EXPECT_EQ(m_calc.m_log, "");
    ExpectStored(c.want);
  }
}

TEST_F(CoefficientFileTest, header_gives_epoch_and_a_name) {
  struct Case {
    const char* name;
    std::string header;
    double wantEpoch;
    const char* wantName;
  };
  const Case kCases[] = {
      {"published layout", kHeader, 2010.0, "WMM-2010"},
      {"CR LF: the CR is not part of the name", "2010.0 WMM-2010\r\n", 2010.0, "WMM-2010"},
      {"tabs", "\t2015.5\tWMM-2015v2\tx\n", 2015.5, "WMM-2015v2"},
      {"19 characters fit", "2020.0 ABCDEFGHIJKLMNOPQRS\n", 2020.0, "ABCDEFGHIJKLMNOPQRS"},
      {"20 characters leave the name empty", "2020.0 ABCDEFGHIJKLMNOPQRST\n", 2020.0, ""},
      {"a much longer name too", "2020.0 " + std::string(100, 'N') + " x\n", 2020.0, ""},
      {"an epoch without a name keeps the name", "2025.0\n", 2025.0, "previous"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_TRUE(Read(c.header + "1 0 1 2 3 4\n" + kEnd));
    EXPECT_EQ(m_model->epoch, c.wantEpoch);
    EXPECT_STREQ(m_model->model_name, c.wantName);
    EXPECT_EQ(m_model->main_g[1], 1);
  }
}

TEST_F(CoefficientFileTest, a_file_cut_off_before_its_terminator_fails_with_code8) {
  const std::string kCases[] = {
      "",
      kHeader,
      kHeader + "1 0 1 2 3 4\n",
      kHeader + "1 0 1 2 3 4\n 9999\n",
      kHeader + "1 0 1 2 3 4\n999",
  };
  for (const auto& content : kCases) {
    SCOPED_TRACE(content);
    SetUp();
    m_calc.m_log.clear();
    EXPECT_FALSE(Read(content));
    EXPECT_EQ(m_calc.m_log, kReadErrorText);
  }
}

// A file without a usable model fails like a cut-off one: a header whose first token is not a
// finite epoch (the model could be moved to no date), or a terminator before any stored line.
// The reading stops at a bad header, so the epoch and the name stay as they were.
TEST_F(CoefficientFileTest, a_file_without_a_model_fails_with_code8) {
  using Failure = kelvor::CoefficientFileFailure;
  const std::string kLine = "1 0 1 2 3 4\n";
  struct Case {
    const char* name;
    std::string content;
    Failure why;
    long line;
  };
  const Case kCases[] = {
      {"name before the epoch", "WMM-2010 2010.0\n" + kLine + kEnd, Failure::kNoEpoch, 1},
      {"nan epoch", "nan WMM-2010\n" + kLine + kEnd, Failure::kNoEpoch, 1},
      {"infinite epoch", "inf WMM\n" + kLine + kEnd, Failure::kNoEpoch, 1},
      {"epoch beyond the largest double", "1e400 WMM\n" + kLine + kEnd, Failure::kNoEpoch, 1},
      {"blank header", "\n" + kLine + kEnd, Failure::kNoEpoch, 1},
      {"header and terminator only", kHeader + kEnd, Failure::kNoCoefficients, 2},
      {"comma-separated lines only", kHeader + "1,0,1,2,3,4\n1,1,1,2,3,4\n" + kEnd,
       Failure::kNoCoefficients, 4},
      {"only lines without a place", kHeader + "3 4 1 2 3 4\n13 0 1 2 3 4\n" + kEnd,
       Failure::kNoCoefficients, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    m_calc.m_log.clear();
    EXPECT_FALSE(Read(c.content));
    EXPECT_EQ(m_calc.m_log, kReadErrorText);
    EXPECT_EQ(m_calc.CoefficientReadFailure(), c.why);
    EXPECT_EQ(m_calc.CoefficientReadFailureLine(), c.line);
    if (c.why == Failure::kNoEpoch) {
      EXPECT_EQ(m_model->epoch, kUnsetEpoch);
      EXPECT_STREQ(m_model->model_name, "previous");
      ExpectStored({});
    }
  }
}

// Lines longer than the stated limit, and files that do not reach their terminator within the
// line limit, end the reading with code 8 at the offending line; lines at the limit are read.
TEST_F(CoefficientFileTest, reading_stops_at_the_line_limits) {
  using Failure = kelvor::CoefficientFileFailure;
  const std::size_t kLimit = kelvor::kCoefficientLineLimit;
  // A coefficient line padded with blanks to `length` characters before its line end.
  const auto padded = [](std::string line, std::size_t length) {
    line.resize(length, ' ');
    return line;
  };
  const std::string kAtLimit = padded("1 0 1 2 3 4", kLimit);
  struct Case {
    const char* name;
    std::string content;
    Failure why;  // kNone: read, with (1,0) stored
    long line;
  };
  const Case kCases[] = {
      {"a line of exactly the limit", kHeader + kAtLimit + "\n" + kEnd, Failure::kNone, 0},
      {"the limit and CR LF", kHeader + kAtLimit + "\r\n" + kEnd, Failure::kNone, 0},
      {"the limit as the last line, no line end", kHeader + "9999" + std::string(kLimit - 4, '9'),
       Failure::kNoCoefficients, 2},
      {"one character over", kHeader + kAtLimit + " \n" + kEnd, Failure::kLineTooLong, 2},
      {"one over without a line end", kHeader + kAtLimit + " ", Failure::kLineTooLong, 2},
      {"the limit, a stray CR and CR LF", kHeader + kAtLimit + "\r\r\n" + kEnd,
       Failure::kLineTooLong, 2},
      {"a long header", padded("2010.0 WMM", kLimit + 1) + "\n" + kEnd, Failure::kLineTooLong, 1},
      {"a megabyte of zero bytes", kHeader + "1 0 1 2 3 4\n" + std::string(1 << 20, '\0'),
       Failure::kLineTooLong, 3},
      // Only the terminator may be read after a long line: its tail is never a line of its own.
      {"a long line's tail is no terminator", kHeader + kAtLimit + "9999\n", Failure::kLineTooLong,
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    m_calc.m_log.clear();
    const bool read = Read(c.content);
    EXPECT_EQ(m_calc.CoefficientReadFailure(), c.why);
    if (c.why == Failure::kNone) {
      EXPECT_TRUE(read);
      EXPECT_EQ(m_calc.m_log, "");
      ExpectStored({{1, {1, 2, 3, 4}}});
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(m_calc.m_log, kReadErrorText);
      EXPECT_EQ(m_calc.CoefficientReadFailureLine(), c.line);
    }
  }

  // Lines: the header, limit - 2 coefficient lines and the terminator make the largest file
  // read; one line more before the terminator is refused at that line.
  const long kLines = kelvor::kCoefficientFileLineLimit;
  std::string body;
  for (long i = 0; i < kLines - 2; ++i) body += kLine11;
  SetUp();
  EXPECT_TRUE(Read(kHeader + body + kEnd)) << m_calc.m_log;
  SetUp();
  m_calc.m_log.clear();
  EXPECT_FALSE(Read(kHeader + body + "\n" + kEnd));
  EXPECT_EQ(m_calc.m_log, kReadErrorText);
  EXPECT_EQ(m_calc.CoefficientReadFailure(), Failure::kTooManyLines);
  EXPECT_EQ(m_calc.CoefficientReadFailureLine(), kLines + 1);
  // Ending there is not cut off.
  SetUp();
  EXPECT_FALSE(Read(kHeader + body + "\n"));
  EXPECT_EQ(m_calc.CoefficientReadFailure(), Failure::kCutOff);
}

TEST_F(CoefficientFileTest, a_missing_file_logs_code20_once_and_touches_nothing) {
  EXPECT_FALSE(m_calc.WMM_ReadCoefficientFile(m_dir.FilePath("WMM.COF"), *m_model));
  EXPECT_EQ(m_calc.m_log, kOpenErrorText);
  EXPECT_EQ(m_model->main_g[0], kUnset);
  EXPECT_EQ(m_model->secvar_h[0], kUnset);
  EXPECT_EQ(m_model->epoch, kUnsetEpoch);
}

TEST_F(CoefficientFileTest, the_published_file_reads_whole) {
  // Values from the published WMM2010 coefficient table.
  EXPECT_TRUE(
      m_calc.WMM_ReadCoefficientFile(kelvor::test::BuildDataDirectory() + "WMM.COF", *m_model));
  EXPECT_EQ(m_calc.m_log, "");
  EXPECT_EQ(m_calc.CoefficientLinesStored(), 90);
  EXPECT_EQ(m_model->epoch, 2010.0);
  EXPECT_STREQ(m_model->model_name, "WMM-2010");
  // Index 0 is set by the reader, 1..90 come from the file, 91 is not a coefficient.
  EXPECT_EQ(m_model->main_g[0], 0);
  for (int i = 1; i <= 90; ++i) EXPECT_NE(m_model->secvar_h[i], kUnset) << i;
  EXPECT_EQ(m_model->main_g[91], kUnset);
  const struct {
    int index;
    Values v;
  } kSpots[] = {
      {1, {-29496.6, 0.0, 11.6, 0.0}},      // (1,0)
      {2, {-1586.3, 4944.4, 16.5, -25.9}},  // (1,1)
      {4, {3026.1, -2707.7, -4.4, -22.5}},  // (2,1)
      {90, {0.0, 0.9, 0.1, 0.0}},           // (12,12)
  };
  for (const auto& s : kSpots) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(m_model->main_g[s.index], s.v.g);
    EXPECT_EQ(m_model->main_h[s.index], s.v.h);
    EXPECT_EQ(m_model->secvar_g[s.index], s.v.dg);
    EXPECT_EQ(m_model->secvar_h[s.index], s.v.dh);
  }
}

TEST(CoefficientFileConstruction, a_cut_off_file_leaves_the_coefficients_unloaded) {
  TempDataDir dir;
  dir.Write("WMM.COF", kHeader + "1 0 1 2 3 4\n");
  dir.LinkBuildFile("EGM9615.BIN");
  CWMMCalculator calc(dir.path());
  EXPECT_FALSE(calc.m_ok);
  EXPECT_FALSE(calc.CoefficientsLoaded());
  EXPECT_EQ(calc.m_log, kReadErrorText);
  EXPECT_EQ(calc.m_geoid.initialized, 1);
}

TEST(CoefficientFileConstruction, a_loaded_file_replaces_every_coefficient_of_the_earlier_one) {
  TempDataDir dir;
  CWMMCalculator calc;
  ASSERT_TRUE(calc.m_ok) << calc.m_log;
  ASSERT_NE(calc.m_model->main_g[2], 0);
  EXPECT_TRUE(
      calc.LoadCoefficientFile(dir.Write("LATER.COF", "2025.0 LATER\n1 0 1 2 3 4\n9999\n")));
  EXPECT_TRUE(calc.CoefficientsLoaded());
  EXPECT_EQ(calc.m_model->epoch, 2025.0);
  EXPECT_STREQ(calc.m_model->model_name, "LATER");
  EXPECT_EQ(calc.m_model->main_g[1], 1);
  for (int i = 2; i < static_cast<int>(kelvor::kModelArraySize); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calc.m_model->main_g[i], 0);
    EXPECT_EQ(calc.m_model->main_h[i], 0);
    EXPECT_EQ(calc.m_model->secvar_g[i], 0);
    EXPECT_EQ(calc.m_model->secvar_h[i], 0);
  }
  EXPECT_FALSE(calc.LoadCoefficientFile(dir.Write("CUT.COF", "2030.0 CUT\n1 0 1 2 3 4\n")));
  EXPECT_FALSE(calc.CoefficientsLoaded());
  EXPECT_EQ(calc.m_log, kReadErrorText);
}

// Limits the address space of this process to what it uses now plus `extra` bytes, so that a
// reader that grows without end fails an allocation instead of taking the machine's memory.
void LimitAddressSpace(std::size_t extra) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const auto now = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const rlimit limit{now + extra, now + extra};
  ::setrlimit(RLIMIT_AS, &limit);
}

// Address space the reading child may add. AddressSanitizer's allocator maps memory in large
// steps, so it gets more; the peak resident set is what bounds the reader either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kHeadroom = std::size_t{1} << 30;
#else
constexpr std::size_t kHeadroom = std::size_t{64} << 20;
#endif

// The largest resident set this process has had, in kB.
long PeakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Files without end, read in a child process (a death test) under an address-space limit of
// kHeadroom more than the child holds, with an alarm as a guard against a reader that never ends:
// /dev/zero is one endless line, a pipe fed by a writer that never stops is endless short lines.
// Each reading must end at its limit with code 8, its peak memory growing by less than 4 MB.
TEST(CoefficientFileLimits, files_without_end_stop_at_the_limits_in_bounded_memory) {
  using Failure = kelvor::CoefficientFileFailure;
  const auto readsAndStops = [](const std::string& path, Failure want) {
    CWMMCalculator calc(kelvor::test::BuildDataDirectory());
    LimitAddressSpace(kHeadroom);
    ::alarm(60);
    const long peakBefore = PeakResidentKb();
    const bool read = calc.LoadCoefficientFile(path);
    // The reader holds one line of at most the limit: the peak must not grow by megabytes.
    const bool bounded = PeakResidentKb() - peakBefore < 4096;
    const bool stopped =
        !read && calc.m_log == kReadErrorText && calc.CoefficientReadFailure() == want;
    std::_Exit(stopped && bounded ? 0 : 1);
  };
  EXPECT_EXIT(readsAndStops("/dev/zero", Failure::kLineTooLong), ::testing::ExitedWithCode(0), "");

  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(2);
        if (::fork() == 0) {
          // The writer: a header, then coefficient lines until the reader closes the pipe.
          ::close(fds[0]);
          ::alarm(60);
          std::string block;
          for (int i = 0; i < 1000; ++i) block += kLine11;
          if (::write(fds[1], kHeader.data(), kHeader.size()) > 0)
            while (::write(fds[1], block.data(), block.size()) > 0) {
            }
          std::_Exit(0);
        }
        ::close(fds[1]);
        readsAndStops("/dev/fd/" + std::to_string(fds[0]), Failure::kTooManyLines);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
