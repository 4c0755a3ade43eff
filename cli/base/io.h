// What every command works with: the process's streams and its exit status.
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

// The program's name, in front of every message.
inline constexpr const char* kProgram = "kelvor-cli";

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Io {
  std::istream& in;       // a batch reads "-" from here
  std::ostream& out;      // results
  std::ostream& err;      // messages, warnings and the progress bar
  bool progress = false;  // draw a progress bar on err (set when stderr is a terminal)
};

}  // namespace kelvor::cli
