// The one check every command makes before it writes anything: no output is written over a file
// the command reads (the coefficient file, the data files, the batch's input) or over another of
// its outputs, whatever name leads to it (`./a.csv`, `..`, a symbolic or hard link, /dev/stdout,
// standard output redirected to it).
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"
#include "core/failure.h"
#include "run/output_paths.h"

namespace kelvor::cli {

// An output file of a command and the option that names it: {"-o", "out.csv"}.
struct OutputOption {
  std::string option;
  std::string path;
};

// The data files of the data directory (--data-dir, or the program's own) that commands read:
// WMM.COF, the geoid grid, every shipped model and its test values, the error models.
std::vector<NamedFile> DataFiles(const GlobalOptions& global);

// A usage error (status 2) naming the first output that is one of the command's inputs or
// another of its outputs; no failure when none is. The inputs are the --cof file, the data files
// and `inputs` (the batch's); the outputs are `files` and, when standardOutput, the standard
// output of io (when it is a descriptor: main's is).
Failure CheckOutputs(const CommandContext& context, const std::vector<OutputOption>& files,
                     bool standardOutput, std::vector<NamedFile> inputs = {});

// The identity of the descriptor behind a stream of io, when it has one (main's streams do);
// an empty identity, equal to none, otherwise.
FileIdentity IdentityOfStandardOutput(const Io& io);
FileIdentity IdentityOfStandardInput(const Io& io);

}  // namespace kelvor::cli
