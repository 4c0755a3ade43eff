/*
 * Answers with two macros fixed at compile time, looking nothing up at run time.
 */
#include "kelvor/version.h"

namespace kelvor::geomag {

std::string_view LibraryVersion() {
  return KELVOR_VERSION_STRING;
}

std::string_view InstalledDataDirectory() {
  return KELVOR_INSTALLED_DATA_DIR;
}

}  // namespace kelvor::geomag
