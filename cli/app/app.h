// kelvor-cli's command line: the global options, the commands of the registry, and what happens
// when the command line is wrong.
#pragma once

#include "base/io.h"

namespace kelvor::cli {

// Runs the command line argv (argv[0] is the program) on the streams of io and returns the exit
// status.
int RunCli(int argc, const char* const* argv, Io io);

// RunCli on the process's own streams, read and written through file descriptors, with the
// broken-pipe handler installed; standard output is written to its last byte (or the status
// says why not). What main does.
int RunProcess(int argc, const char* const* argv);

}  // namespace kelvor::cli
