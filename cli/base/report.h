// Messages to the user on standard error, one line each: "kelvor-cli: error: ..." and
// "kelvor-cli: warning: ...". Messages echo file names, option values and cells as users gave
// them, escaped, so that no control byte reaches the terminal.
#pragma once

#include <string>
#include <vector>

#include "base/io.h"
#include "core/failure.h"

namespace kelvor::cli {

void PrintError(const Io& io, const std::string& message);
void PrintWarning(const Io& io, const std::string& message);
// "kelvor-cli: note: ...": something worth knowing that is not a problem.
void PrintNote(const Io& io, const std::string& message);

// Prints the failure's message as an error and returns its exit status: 2 for a usage error,
// 128 + signal for an interruption, 1 otherwise.
int Report(const Io& io, const Failure& failure);

// Under --strict the first warning fails the command (false, after printing it as an error);
// otherwise each is printed as a warning.
bool HandleWarnings(const Io& io, bool strict, const std::vector<std::string>& warnings);

}  // namespace kelvor::cli
