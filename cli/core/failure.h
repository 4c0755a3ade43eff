// Why an operation failed: a kind that decides the exit status and the wording, and the message
// for the user. Callers branch on the kind, never on the text.
#pragma once

#include <string>

namespace kelvor::cli {

enum class FailureKind {
  kNone,
  kUsage,        // the command line asks for something that cannot be (exit 2)
  kData,         // a value out of range, a bad input line, data files that cannot be used
  kInputRead,    // the input could not be read to its end (a read error)
  kOutputWrite,  // an output could not be written to its last byte
  kResources,    // the system had no thread to give
  kInterrupted,  // a stop signal (exit 128 + signal)
};

struct Failure {
  FailureKind kind = FailureKind::kNone;
  std::string message;  // one line; for kInputRead and kOutputWrite what was being read or written
  int signal = 0;       // kInterrupted: the signal

  explicit operator bool() const { return kind != FailureKind::kNone; }
};

}  // namespace kelvor::cli
