/*
 * Maps each listed error kind to a text code and builds the exception that carries the kind beside
 * its message.
 */
#include "kelvor/error.h"

namespace kelvor::geomag {

std::string_view ErrorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kInvalidArgument:
      return "invalid_argument";
    case ErrorKind::kOutOfRange:
      return "out_of_range";
    case ErrorKind::kDataFile:
      return "data_file";
    case ErrorKind::kCancelled:
      return "cancelled";
    case ErrorKind::kResources:
      return "resources";
  }
  // Reached by a value that has no case above.
  return "unknown";
}

Error::Error(ErrorKind kind, const std::string& message)
    : std::runtime_error(message), m_kind(kind) {}

}  // namespace kelvor::geomag
