#include "base/report.h"

#include <ostream>

#include "core/library.h"
#include "text/text.h"

namespace kelvor::cli {

void PrintError(const Io& io, const std::string& message) {
  io.err << kProgram << ": error: " << EscapeText(message) << '\n';
}

void PrintWarning(const Io& io, const std::string& message) {
  io.err << kProgram << ": warning: " << EscapeText(message) << '\n';
}

void PrintNote(const Io& io, const std::string& message) {
  io.err << kProgram << ": note: " << EscapeText(message) << '\n';
}

int Report(const Io& io, const Failure& failure) {
  if (!failure) return kExitOk;
  PrintError(io, failure.message);
  switch (failure.kind) {
    case FailureKind::kUsage:
      return kExitUsage;
    case FailureKind::kInterrupted:
      return 128 + failure.signal;
    default:
      return kExitFailure;
  }
}

bool HandleWarnings(const Io& io, bool strict, const std::vector<std::string>& warnings) {
  if (strict && !warnings.empty()) {
    PrintError(io, warnings.front() + ", an error under --strict");
    return false;
  }
  for (const auto& warning : warnings) PrintWarning(io, warning);
  return true;
}

}  // namespace kelvor::cli
