// kelvor-cli: the command-line magnetic field calculator. Everything but the process's streams
// lives in kelvor_cli_lib.
#include <unistd.h>

#include <iostream>

#include "commands.h"
#include "files.h"

int main(int argc, char** argv) {
  kelvor::cli::InstallBrokenPipeHandler();
  // Standard input through a plain descriptor reader: fast for large batches, and a stop signal
  // ends a read that waits on a pipe or terminal.
  kelvor::cli::FdInputBuffer stdinBuffer(STDIN_FILENO);
  std::istream in(&stdinBuffer);
  // Standard output through a descriptor writer that keeps the reason of a failed write.
  kelvor::cli::FdOutputBuffer stdoutBuffer(STDOUT_FILENO);
  std::ostream out(&stdoutBuffer);
  const int status =
      kelvor::cli::RunCli(argc, argv, {in, out, std::cerr, ::isatty(STDERR_FILENO) == 1});
  return kelvor::cli::FinishStandardOutput(out, stdoutBuffer, status, std::cerr);
}
