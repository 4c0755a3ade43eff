// GMT, the Generic Mapping Tools, through its C API: its library is loaded when a map is drawn
// (linked in, GMT and the hundred-odd libraries it depends on would be loaded at every start of
// kelvor-cli for the one command that draws). A build without GMT's headers has the same
// interface; its sessions never open and say why.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/grid_axes.h"
#include "map/contour.h"

namespace kelvor::cli {

// True when this build draws maps (it was built with GMT's headers).
bool MapSupported();

// Why a build without GMT draws no map.
inline constexpr const char* kNoMapSupport =
    "this build of kelvor-cli has no map support: it was built without GMT (install GMT's "
    "development files, e.g. Debian's libgmt-dev, and rebuild)";

// A GMT session whose temporary and user files go to a private directory, so that concurrent
// maps never share GMT's state and nothing is left in the user's home. GMT's messages are
// collected, one session at a time, and end up in the errors. Modules are called with argument
// lists: no shell and no command string is involved.
class GmtSession {
 public:
  // A grid the session holds (until it ends), for the modules that read one.
  using Grid = int;

  // Loads GMT's library (once per process) and starts a session; when either fails, Open() is
  // false and error says why.
  GmtSession(const std::string& directory, std::string& error);
  ~GmtSession();
  GmtSession(const GmtSession&) = delete;
  GmtSession& operator=(const GmtSession&) = delete;

  bool Open() const;
  // Sets one of GMT's defaults (PS_MEDIA, FONT_TITLE, ...) for the session.
  void SetDefault(const char* key, const char* value);
  // A node-registered grid over axes holding values (row-major from the north); -1 with the
  // message in error when GMT cannot make it.
  Grid AddGrid(const GridAxes& axes, const std::vector<float>& values, std::string& error);
  // Runs a module; false with "GMT <module> failed (<status>): <GMT's messages>".
  bool Call(const char* module, std::vector<std::string> args, std::string& error);
  // Runs a module whose first argument is grid, handed over as a virtual file.
  bool CallOnGrid(const char* module, Grid grid, std::vector<std::string> args, std::string& error);
  // The contour lines of grid at levels (a LevelList), traced by grdcontour into memory and
  // appended to lines.
  bool Contours(Grid grid, const std::string& levels, std::vector<ContourLine>& lines,
                std::string& error);

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kelvor::cli
