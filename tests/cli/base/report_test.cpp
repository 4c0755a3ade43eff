// The one printer of kelvor-cli's messages and the exit status each kind of failure gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/report.h"

namespace kelvor::cli {
namespace {

// io is built from the three streams above it, so it must stay declared after them. What a call
// reported is then read back from out and err.
struct Streams {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Io io{in, out, err, false};
};

TEST(Report, each_kind_of_failure_gives_its_exit_status_and_one_escaped_line) {
  struct Case {
    FailureKind kind;
    int signal;
    int status;
  };
  // An interruption exits with 128 plus its signal: 2 gives 130 and 15 gives 143. The other kinds
  // ignore the signal.
  const Case cases[] = {
      {FailureKind::kUsage, 0, kExitUsage},       {FailureKind::kData, 0, kExitFailure},
      {FailureKind::kInputRead, 0, kExitFailure}, {FailureKind::kOutputWrite, 0, kExitFailure},
      {FailureKind::kResources, 0, kExitFailure}, {FailureKind::kInterrupted, 2, 130},
      {FailureKind::kInterrupted, 15, 143},
  };
  for (const Case& c : cases) {
    Streams s;
    // The escape byte must come out as the four characters \x1b, while the quotes stay as they
    // are.
    EXPECT_EQ(Report(s.io, {c.kind, "cell \"\x1b[31m\"", c.signal}), c.status);
    EXPECT_EQ(s.err.str(), "kelvor-cli: error: cell \"\\x1b[31m\"\n");
    EXPECT_EQ(s.out.str(), "");
  }
  // A default Failure means success, and nothing is printed.
  Streams none;
  EXPECT_EQ(Report(none.io, Failure{}), kExitOk);
  EXPECT_EQ(none.err.str(), "");
}

TEST(Report, strict_turns_the_first_warning_into_the_error) {
  Streams lenient;
  EXPECT_TRUE(HandleWarnings(lenient.io, false, {"one", "two"}));
  EXPECT_EQ(lenient.err.str(), "kelvor-cli: warning: one\nkelvor-cli: warning: two\n");

  // Strict stops at the first warning, so "two" is not printed.
  Streams strict;
  EXPECT_FALSE(HandleWarnings(strict.io, true, {"one", "two"}));
  EXPECT_EQ(strict.err.str(), "kelvor-cli: error: one, an error under --strict\n");

  // Strict alone fails nothing: without warnings the result is true.
  Streams quiet;
  EXPECT_TRUE(HandleWarnings(quiet.io, true, {}));
  EXPECT_EQ(quiet.err.str(), "");
}

}  // namespace
}  // namespace kelvor::cli
