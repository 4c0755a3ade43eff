// The one error type of libkelvor.
//
// Every function of the library that cannot give an answer throws kelvor::geomag::Error: never a
// number that means nothing, never a message printed, never an exit. The kind says what went
// wrong in terms a caller can act on, and has a stable code for programs that map it onward (a
// command line to an exit status, a web service to an HTTP status, a language binding to an
// exception class); the message is one line of English for people and is not meant to be parsed.
//
//   try {
//     const double year = kelvor::geomag::DecimalYearOf({2025, 2, 29});
//   } catch (const kelvor::geomag::Error& e) {
//     // e.kind() == ErrorKind::kInvalidArgument, e.code() == "invalid_argument",
//     // e.what() == "date 2025-02-29 does not exist: that month has 28 days"
//   }
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kelvor/export.h"

namespace kelvor::geomag {

// What kind of failure an Error reports: the part a program maps to its own status.
enum class ErrorKind {
  // A value that cannot be what it claims: a day that does not exist, NaN or an infinity, arrays
  // of unequal length, a range whose end is before its start.
  kInvalidArgument,
  // A well-formed value outside what a model or the library answers for: a date before 1900 or
  // past the last model, a latitude beyond ±90°, a height far from the Earth, a range of more
  // steps than the caller allowed.
  kOutOfRange,
  // A data file that is missing, unreadable, damaged or tampered with (it fails its digest or its
  // self-check against published test values).
  kDataFile,
  // The computation was cancelled by its caller.
  kCancelled,
  // The system refused what the computation needed (a thread, memory).
  kResources,
};

// The stable code of a kind: "invalid_argument", "out_of_range", "data_file", "cancelled",
// "resources". These strings never change between versions.
KELVOR_API std::string_view ErrorCode(ErrorKind kind);

// A failure of the library: its kind, and a one-line message for people in what().
class KELVOR_API Error : public std::runtime_error {
 public:
  // message: one line, without a trailing full stop ("latitude 91 is beyond ±90").
  Error(ErrorKind kind, const std::string& message);

  // What kind of failure this is.
  ErrorKind kind() const noexcept { return m_kind; }
  // The kind's stable code, ErrorCode(kind()): "out_of_range".
  std::string_view code() const noexcept { return ErrorCode(m_kind); }

 private:
  ErrorKind m_kind;
};

}  // namespace kelvor::geomag
