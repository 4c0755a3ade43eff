// kelvor-cli's command line: the global options, the commands of the registry, and what happens
// when the command line is wrong.
#pragma once

#include "base/io.h"

namespace kelvor::cli {

// Runs the command line argv (argv[0] is the program) on the streams of io and returns the exit
// status.
// A command line that names one command is parsed with that command alone declared (see
// SoleCommand), which gives what declaring every command gives.
int RunCli(int argc, const char* const* argv, Io io);
// RunCli with every command declared whatever the line (what RunCli falls back to).
int RunCliDeclaringEveryCommand(int argc, const char* const* argv, Io io);

struct CommandEntry;
// The one command a command line names, when it parses the same with that command alone: its
// first word names it, and no other word is the name of any command, in any case, as CLI11
// compares them (CLI11 looks at the other commands only for a word that is one of their names).
// nullptr otherwise.
const CommandEntry* SoleCommand(int argc, const char* const* argv);

// RunCli on the process's own streams, read and written through file descriptors, with the
// broken-pipe handler installed; standard output is written to its last byte (or the status
// says why not). What main does.
int RunProcess(int argc, const char* const* argv);

}  // namespace kelvor::cli
