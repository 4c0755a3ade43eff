// kelvor-cli: the command-line magnetic field calculator. Everything but the process's streams
// lives in kelvor_cli_lib.
#include <unistd.h>

#include <iostream>

#include "commands.h"

int main(int argc, char** argv) {
  return kelvor::cli::RunCli(argc, argv,
                             {std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1});
}
