// kelvor-cli: the command-line magnetic field calculator. Everything lives in its libraries.
#include "app/app.h"

int main(int argc, char** argv) {
  return kelvor::cli::RunProcess(argc, argv);
}
