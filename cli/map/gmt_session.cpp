#include "map/gmt_session.h"

// The only place that knows whether this build has GMT: everything else asks MapSupported() or
// opens a session.
#ifdef KELVOR_HAVE_GMT

#include <gmt.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "core/library.h"
#include "core/plugin.h"
#include "map/process_scope.h"
#include "text/parse.h"

namespace kelvor::cli {
namespace {

// GMT's C API, handed over by the GMT plugin (kelvor-gmt.so): the functions GMT_<name>.
// clang-format off
#define KELVOR_GMT_FUNCTIONS(X)                                                                \
  X(Create_Session) X(Destroy_Session) X(Call_Module) X(Create_Data) X(Destroy_Data)            \
  X(Get_Index) X(Open_VirtualFile) X(Close_VirtualFile) X(Read_VirtualFile) X(Set_Default)
// clang-format on
#define KELVOR_GMT_ADDRESS(name) &::GMT_##name,
#define KELVOR_GMT_NAME(name) "GMT_" #name " "

struct GmtLibrary {
#define KELVOR_GMT_MEMBER(name) decltype(&::GMT_##name) name = nullptr;
  KELVOR_GMT_FUNCTIONS(KELVOR_GMT_MEMBER)
#undef KELVOR_GMT_MEMBER
};

}  // namespace

#ifdef KELVOR_PLUGIN_MODULE
// The GMT plugin: the table of GMT's own functions, linked.
KELVOR_PLUGIN_ENTRY(kelvor_gmt_plugin, GmtLibrary, KELVOR_GMT_FUNCTIONS(KELVOR_GMT_ADDRESS),
                    KELVOR_GMT_FUNCTIONS(KELVOR_GMT_NAME))
#else

namespace {

// Loads the GMT plugin, and GMT with it, once per process; nullptr with the reason in error when
// it cannot. The library stays loaded.
const GmtLibrary* LoadGmt(std::string& error) {
  static std::string failure;
  static const std::optional<GmtLibrary> library = []() -> std::optional<GmtLibrary> {
    GmtLibrary gmt;
    if (!LoadPlugin(KELVOR_GMT_PLUGIN, "kelvor_gmt_plugin", KELVOR_GMT_FUNCTIONS(KELVOR_GMT_NAME),
                    gmt, failure)) {
      failure =
          "this machine cannot draw maps: " + failure + " (Debian: apt-get install kelvor-gis)";
      return std::nullopt;
    }
    return gmt;
  }();
  if (!library) error = failure;
  return library ? &*library : nullptr;
}

// GMT's print function has no user pointer: messages go to the session that is open (one at a
// time; a map opens one session).
std::string* g_gmtMessages = nullptr;

int CollectGmtMessage(FILE*, const char* message) {
  if (g_gmtMessages != nullptr) *g_gmtMessages += message;
  return 0;
}

// GMT's settings in the session's own directory (GMT_USERDIR), read as the session starts, and
// before a gmt.conf of the user's working directory: nothing fetched from GMT's data server.
// Without them every session first asks the server for its catalogue of data sets, which a map
// never uses: a name lookup and a download on each run, written into the current directory, and a
// wait on a network that drops the connection.
void KeepOffline(const std::string& directory) {
  std::ofstream conf(directory + "/gmt.conf");
  conf << "#\n"
          "GMT_AUTO_DOWNLOAD = off\n"
          "GMT_DATA_UPDATE_INTERVAL = off\n";
}

}  // namespace

class GmtSession::Impl {
 public:
  Impl(const GmtLibrary& gmt, const std::string& directory)
      : m_gmt(gmt), m_tmpdir("GMT_TMPDIR", directory), m_userdir("GMT_USERDIR", directory) {
    g_gmtMessages = &m_messages;
    KeepOffline(directory);
    const unsigned mode =
        static_cast<unsigned>(GMT_SESSION_NOEXIT) | static_cast<unsigned>(GMT_SESSION_NOHISTORY);
    m_api = m_gmt.Create_Session("kelvor-cli", GMT_PAD_DEFAULT, mode, CollectGmtMessage);
  }
  ~Impl() {
    for (auto* grid : m_grids) m_gmt.Destroy_Data(m_api, &grid);
    if (m_api != nullptr) m_gmt.Destroy_Session(m_api);
    g_gmtMessages = nullptr;
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // GMT's last messages, on one line.
  std::string Messages() const {
    std::string text;
    std::istringstream lines(m_messages);
    for (std::string line; std::getline(lines, line);)
      if (!Trim(line).empty()) text += (text.empty() ? "" : "; ") + std::string(Trim(line));
    return text.empty() ? "no message" : text;
  }

  GMT_GRID* MakeGrid(const GridAxes& axes, const std::vector<float>& values, std::string& error);
  bool ReadLines(const char* output, std::vector<ContourLine>& lines);

  const GmtLibrary& m_gmt;
  ScopedEnv m_tmpdir;
  ScopedEnv m_userdir;
  std::string m_messages;
  void* m_api = nullptr;
  std::vector<GMT_GRID*> m_grids;
};

namespace {

// Copies values (row-major from the north) into grid and sets the header's range from the finite
// ones: modules choose their contour levels and colours from it.
void FillGrid(const GmtLibrary& gmt, void* api, const GridAxes& axes,
              const std::vector<float>& values, GMT_GRID* grid) {
  float low = std::numeric_limits<float>::infinity();
  float high = -low;
  for (int row = 0; row < axes.rows; ++row)
    for (int column = 0; column < axes.columns; ++column) {
      const float value = values[static_cast<std::size_t>(row) * axes.columns + column];
      grid->data[gmt.Get_Index(api, grid->header, row, column)] = value;
      if (std::isfinite(value)) {
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
  grid->header->z_min = low <= high ? low : 0;
  grid->header->z_max = low <= high ? high : 0;
}

}  // namespace

GMT_GRID* GmtSession::Impl::MakeGrid(const GridAxes& axes, const std::vector<float>& values,
                                     std::string& error) {
  double wesn[4] = {axes.west, axes.Longitude(axes.columns - 1), axes.Latitude(axes.rows - 1),
                    axes.north};
  double inc[2] = {axes.lon_step, axes.lat_step};
  auto* grid = static_cast<GMT_GRID*>(m_gmt.Create_Data(m_api, GMT_IS_GRID, GMT_IS_SURFACE,
                                                        GMT_CONTAINER_AND_DATA, nullptr, wesn, inc,
                                                        GMT_GRID_NODE_REG, GMT_NOTSET, nullptr));
  if (grid == nullptr) {
    error = "GMT could not create a grid: " + Messages();
    return nullptr;
  }
  if (grid->header->n_columns != static_cast<unsigned>(axes.columns) ||
      grid->header->n_rows != static_cast<unsigned>(axes.rows)) {
    error = "GMT made a grid of " + std::to_string(grid->header->n_columns) + " x " +
            std::to_string(grid->header->n_rows) + " nodes for " + std::to_string(axes.columns) +
            " x " + std::to_string(axes.rows);
    m_gmt.Destroy_Data(m_api, &grid);
    return nullptr;
  }
  FillGrid(m_gmt, m_api, axes, values, grid);
  return grid;
}

// The lines of the dataset grdcontour wrote to the virtual file output (none when no level has a
// line: grdcontour leaves the dataset empty).
bool GmtSession::Impl::ReadLines(const char* output, std::vector<ContourLine>& lines) {
  auto* dataset = static_cast<GMT_DATASET*>(m_gmt.Read_VirtualFile(m_api, output));
  if (dataset == nullptr) return true;
  for (std::uint64_t t = 0; t < dataset->n_tables; ++t) {
    const GMT_DATATABLE* table = dataset->table[t];
    for (std::uint64_t s = 0; s < table->n_segments; ++s) {
      const GMT_DATASEGMENT* segment = table->segment[s];
      if (segment->n_rows == 0 || dataset->n_columns < 3) continue;
      ContourLine line;
      line.value = segment->data[2][0];
      line.points.reserve(segment->n_rows);
      for (std::uint64_t i = 0; i < segment->n_rows; ++i)
        line.points.emplace_back(segment->data[0][i], segment->data[1][i]);
      lines.push_back(std::move(line));
    }
  }
  m_gmt.Destroy_Data(m_api, &dataset);
  return true;
}

GmtSession::GmtSession(const std::string& directory, std::string& error) {
  const GmtLibrary* gmt = LoadGmt(error);
  if (gmt == nullptr) return;
  m_impl = std::make_unique<Impl>(*gmt, directory);
  if (m_impl->m_api == nullptr) {
    error = "GMT could not start a session: " + m_impl->Messages();
    m_impl.reset();
  }
}

GmtSession::~GmtSession() = default;

bool GmtSession::Open() const {
  return m_impl != nullptr;
}

void GmtSession::SetDefault(const char* key, const char* value) {
  m_impl->m_gmt.Set_Default(m_impl->m_api, key, value);
}

GmtSession::Grid GmtSession::AddGrid(const GridAxes& axes, const std::vector<float>& values,
                                     std::string& error) {
  GMT_GRID* grid = m_impl->MakeGrid(axes, values, error);
  if (grid == nullptr) return -1;
  m_impl->m_grids.push_back(grid);
  return static_cast<Grid>(m_impl->m_grids.size() - 1);
}

bool GmtSession::Call(const char* module, std::vector<std::string> args, std::string& error) {
  m_impl->m_messages.clear();
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  const int status =
      m_impl->m_gmt.Call_Module(m_impl->m_api, module, static_cast<int>(argv.size()), argv.data());
  if (status == GMT_NOERROR) return true;
  error = std::string("GMT ") + module + " failed (" + std::to_string(status) +
          "): " + m_impl->Messages();
  return false;
}

bool GmtSession::CallOnGrid(const char* module, Grid grid, std::vector<std::string> args,
                            std::string& error) {
  const GmtLibrary& gmt = m_impl->m_gmt;
  char name[GMT_VF_LEN] = {};
  const unsigned direction =
      static_cast<unsigned>(GMT_IN) | static_cast<unsigned>(GMT_IS_REFERENCE);
  if (gmt.Open_VirtualFile(m_impl->m_api, GMT_IS_GRID, GMT_IS_SURFACE, direction,
                           m_impl->m_grids.at(static_cast<std::size_t>(grid)),
                           name) != GMT_NOERROR) {
    error = "GMT could not open a virtual grid: " + m_impl->Messages();
    return false;
  }
  args.insert(args.begin(), name);
  const bool ok = Call(module, std::move(args), error);
  gmt.Close_VirtualFile(m_impl->m_api, name);
  return ok;
}

bool GmtSession::Contours(Grid grid, const std::string& levels, std::vector<ContourLine>& lines,
                          std::string& error) {
  const GmtLibrary& gmt = m_impl->m_gmt;
  char output[GMT_VF_LEN] = {};
  const unsigned direction =
      static_cast<unsigned>(GMT_OUT) | static_cast<unsigned>(GMT_IS_REFERENCE);
  if (gmt.Open_VirtualFile(m_impl->m_api, GMT_IS_DATASET, GMT_IS_LINE, direction, nullptr,
                           output) != GMT_NOERROR) {
    error = "GMT could not open a virtual dataset: " + m_impl->Messages();
    return false;
  }
  const bool ok =
      CallOnGrid("grdcontour", grid, {"-C" + levels, std::string("-D") + output, "-fg"}, error) &&
      m_impl->ReadLines(output, lines);
  gmt.Close_VirtualFile(m_impl->m_api, output);
  return ok;
}

bool MapSupported() {
  return true;
}

#endif  // KELVOR_PLUGIN_MODULE

}  // namespace kelvor::cli

#else  // a build without GMT: no session opens

namespace kelvor::cli {

class GmtSession::Impl {};

GmtSession::GmtSession(const std::string&, std::string& error) {
  error = kNoMapSupport;
}
GmtSession::~GmtSession() = default;
bool GmtSession::Open() const {
  return false;
}
void GmtSession::SetDefault(const char*, const char*) {}
GmtSession::Grid GmtSession::AddGrid(const GridAxes&, const std::vector<float>&,
                                     std::string& error) {
  error = kNoMapSupport;
  return -1;
}
bool GmtSession::Call(const char*, std::vector<std::string>, std::string& error) {
  error = kNoMapSupport;
  return false;
}
bool GmtSession::CallOnGrid(const char*, Grid, std::vector<std::string>, std::string& error) {
  error = kNoMapSupport;
  return false;
}
bool GmtSession::Contours(Grid, const std::string&, std::vector<ContourLine>&, std::string& error) {
  error = kNoMapSupport;
  return false;
}
bool MapSupported() {
  return false;
}

}  // namespace kelvor::cli

#endif  // KELVOR_HAVE_GMT
