// kelvor-cli's command line: the subcommands declination, field, geoid, utm, batch, models and
// check-model on the engine, with CLI11 for the options.
//
// Exit status: 0 success; 1 a computation or the data failed (a value outside its range, a file
// that cannot be read, a bad batch line, a warning under --strict), or an output could not be
// written to its last byte, or a thread could not be started; 2 a usage error (an unknown option
// or command, a missing or malformed value, an output that is an input file); 128 + signal when
// a stop signal ended the command (130, 143), or SIGPIPE when standard output's reader went away
// (141).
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
