// kelvor-cli's command line: the subcommands declination, field, geoid, utm, batch, models and
// check-model on the engine, with CLI11 for the options.
//
// Exit status: 0 success; 1 a computation or the data failed (a value outside its range, a file
// that cannot be read, a bad batch line, a warning under --strict); 2 a usage error (an unknown
// option or command, a missing or malformed value); 128 + signal when a batch was interrupted.
#pragma once

#include <iosfwd>

namespace kelvor::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Io {
  std::istream& in;       // a batch reads "-" from here
  std::ostream& out;      // results
  std::ostream& err;      // messages, warnings and the progress bar
  bool progress = false;  // draw a progress bar on err (main sets it when stderr is a terminal)
};

// Runs the command line argv (argv[0] is the program) and returns the exit status.
int RunCli(int argc, const char* const* argv, Io io);

}  // namespace kelvor::cli
