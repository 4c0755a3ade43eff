// kelvor-cli is a thin program over libkelvor: the names of the library's domain (geomag), of the
// text it reads and writes (text) and of the records both programs write (format) are used here
// as the command line's own.
#pragma once

namespace kelvor::geomag {}
namespace kelvor::text {}
namespace kelvor::format {}

namespace kelvor::cli {
using namespace kelvor::geomag;
using namespace kelvor::text;
using namespace kelvor::format;
}  // namespace kelvor::cli
