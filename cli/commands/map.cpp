#include "commands/map.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <tuple>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "core/field_rows.h"
#include "kelvor_version.h"
#include "run/files.h"
#include "run/grid.h"

#ifdef KELVOR_HAVE_GMT
#include <dlfcn.h>
#include <gmt.h>

#include <cstring>
#endif

namespace kelvor::cli {
namespace {

namespace fs = std::filesystem;

// The most nodes a map computes and hands to GMT. A map holds about ten float arrays of this
// size (the element, H, their copies for GMT, the colour positions, the zones): some 45 bytes a
// node, 250 MB at most; a finer grid would add nothing a picture can show.
constexpr std::uint64_t kMaxMapNodes = 4'000'000;

// The largest contour interval a map takes: no element spans a million of its unit (the total
// intensity stays below 70,000 nT), and larger numbers only reach GMT's text.
constexpr double kMaxInterval = 1e6;

// The shortest side of a region a map draws, degrees (about 100 m). GMT's coastlines and frame on
// a region a thousand times smaller took gigabytes and crashed; the model's field does not change
// over such distances anyway.
constexpr double kMinMapSide = 0.001;

// The most intervals a contour level lies from 0: beyond it whole multiples are no longer
// exact in doubles.
constexpr double kMaxLevelMultiple = 1e15;

// The most contour levels a map draws; more would be a solid smear of lines.
constexpr std::size_t kMaxLevels = 1000;

// Positions in the GeoJSON are rounded to 1e-7 degree (about a centimetre), far below what a
// grid of the model resolves, so that a file does not carry 17 digits of noise per number.
double RoundPosition(double degrees) {
  return std::round(degrees * 1e7) / 1e7;
}

// A longitude taken into [-180, 180].
double WrapLongitude(double longitude) {
  while (longitude > 180) longitude -= 360;
  while (longitude < -180) longitude += 360;
  return longitude;
}

void Append(std::vector<LonLat>& piece, LonLat point) {
  if (piece.empty() || piece.back() != point) piece.push_back(point);
}

struct MapCommandOptions {
  std::string output;
  std::string region;
  bool global = false;
  std::string step;
  std::string interval;
  std::string element = "declination";
  std::string geojson;
  FieldModelOptions field;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

bool IsPdf(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".pdf";
}

// The grid a map computes when no --step is given: 1 degree for the whole globe, otherwise about
// 300 nodes along the longer side, at a step of 1, 2, 2.5 or 5 times a power of ten.
double DefaultStep(const Region& region) {
  const double span = std::max(region.east - region.west, region.north - region.south);
  const double target = span / 300;
  double best = 0.01;
  for (const double step : {0.01, 0.02, 0.025, 0.05, 0.1, 0.2, 0.25, 0.5, 1.0})
    if (step <= target) best = step;
  return best;
}

#ifdef KELVOR_HAVE_GMT

// A contour level as GMT reads it and a label shows it: ten significant digits drop the noise of
// k * 0.1, and the plain notation keeps an exponent's "+" from reading as a GMT modifier.
std::string LevelText(double value) {
  return PlainDecimal(value, 10);
}

// ---- Colours ----

struct Rgb {
  double r, g, b;
};

// Colours along a ramp of anchors, t in [0, 1].
Rgb Ramp(const std::vector<Rgb>& anchors, double t) {
  t = std::clamp(t, 0.0, 1.0) * static_cast<double>(anchors.size() - 1);
  const std::size_t i = std::min(anchors.size() - 2, static_cast<std::size_t>(t));
  const double f = t - static_cast<double>(i);
  const Rgb& a = anchors[i];
  const Rgb& b = anchors[i + 1];
  return {a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b)};
}

// ColorBrewer's RdBu halves, from light to dark: east (positive) red, west (negative) blue, as
// isogonic charts draw them; and YlGnBu for elements of one sign.
const std::vector<Rgb> kPositiveRamp = {
    {253, 219, 199}, {244, 165, 130}, {214, 96, 77}, {178, 24, 43}, {103, 0, 31}};
const std::vector<Rgb> kNegativeRamp = {
    {209, 229, 240}, {146, 197, 222}, {67, 147, 195}, {33, 102, 172}, {5, 48, 97}};
const std::vector<Rgb> kSequentialRamp = {{255, 255, 217}, {237, 248, 177}, {199, 233, 180},
                                          {127, 205, 187}, {65, 182, 196},  {29, 145, 192},
                                          {34, 94, 168},   {37, 52, 148},   {8, 29, 88}};

// The colour bands of a map: boundaries[k] to boundaries[k + 1] is band k, in colours[k].
struct Palette {
  std::vector<double> boundaries;
  std::vector<Rgb> colours;
};

// The smallest 1, 2 or 5 times a power of ten that is at least x.
double NiceAtLeast(double x) {
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * p >= x * (1 - 1e-12)) return m * p;
  return 10 * p;
}

// Bands for the field's colours. An angle that wraps (declination) is banded at 1, 2, 5, 10, 15,
// 20, 30, 45, 60, 90 and 180 degrees either side of zero: the small angles where most people
// live get as many shades as the large ones near the poles. Other elements crossing zero get
// equal bands either side; elements of one sign a single-hue ramp. The two sides of zero share
// one intensity scale, so equal shades mean equal magnitudes.
Palette MakePalette(const ElementInfo& element, double min, double max) {
  Palette palette;
  std::vector<double> steps;  // magnitudes from zero, ascending
  if (element.wraps) {
    steps = {0, 1, 2, 5, 10, 15, 20, 30, 45, 60, 90, 180};
  } else if (min < 0 && max > 0) {
    const double step = NiceAtLeast(std::max(-min, max) / 6);
    for (int k = 0; k <= 7; ++k) steps.push_back(k * step);
  } else {
    if (!(max > min)) max = min + 1;
    const double step = NiceAtLeast((max - min) / 10);
    const double low = std::floor(min / step) * step;
    int n = static_cast<int>(std::ceil((max - low) / step - 1e-9));
    n = std::max(n, 1);
    for (int k = 0; k <= n; ++k) palette.boundaries.push_back(low + k * step);
    for (int k = 0; k < n; ++k)
      palette.colours.push_back(Ramp(kSequentialRamp, n == 1 ? 0.5 : k / (n - 1.0)));
    return palette;
  }
  // How many bands each side needs to reach the data.
  const auto bandsTo = [&](double magnitude) {
    std::size_t n = 0;
    while (n + 1 < steps.size() && steps[n] < magnitude) ++n;
    return n;
  };
  const std::size_t west = min < 0 ? bandsTo(-min) : 0;
  const std::size_t east = max > 0 ? bandsTo(max) : 0;
  const std::size_t scale = std::max<std::size_t>(1, std::max(west, east));
  // The darkest fifth of the ramps is left out, so that contour lines and labels stay visible
  // on the strongest shades.
  const auto shade = [&](std::size_t k) {
    return scale == 1 ? 0.3 : 0.8 * static_cast<double>(k) / static_cast<double>(scale - 1);
  };
  for (std::size_t k = west; k > 0; --k) {
    palette.boundaries.push_back(-steps[k]);
    palette.colours.push_back(Ramp(kNegativeRamp, shade(k - 1)));
  }
  palette.boundaries.push_back(0);
  for (std::size_t k = 0; k < east; ++k) {
    palette.colours.push_back(Ramp(kPositiveRamp, shade(k)));
    palette.boundaries.push_back(steps[k + 1]);
  }
  if (palette.colours.empty()) {  // a field that is zero everywhere
    palette.boundaries = {-1, 0, 1};
    palette.colours = {Ramp(kNegativeRamp, 0), Ramp(kPositiveRamp, 0)};
  }
  return palette;
}

// The position of value on the colour bar, where band k spans [k, k + 1]: the picture is drawn
// from these, so every band has the same width on the bar whatever its range of values.
float BandPosition(const Palette& palette, float value) {
  if (std::isnan(value)) return value;
  const auto& b = palette.boundaries;
  if (value <= b.front()) return 0;
  if (value >= b.back()) return static_cast<float>(b.size() - 1);
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), value) - b.begin()) - 1;
  return static_cast<float>(static_cast<double>(k) + (value - b[k]) / (b[k + 1] - b[k]));
}

std::string RgbText(const Rgb& c) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%d/%d/%d", static_cast<int>(std::lround(c.r)),
                static_cast<int>(std::lround(c.g)), static_cast<int>(std::lround(c.b)));
  return buffer;
}

std::string ZeroLineName(const ElementInfo& element) {
  if (element.name == "declination") return "Agonic line (0@.)";
  if (element.name == "inclination") return "Magnetic equator (0@.)";
  return "Zero line";
}

#endif  // KELVOR_HAVE_GMT

// Text put into a GMT argument: '+' would start a modifier and '@' an escape, so a model name
// read from a file cannot change what GMT is asked to draw; bytes outside printable ASCII are
// dropped (GMT's fonts are ISO Latin-1).
std::string GmtText(const std::string& text) {
  std::string safe;
  for (const char c : text) {
    if (c == '+' || c == '@')
      safe += ' ';
    else if (c >= 0x20 && c < 0x7f)
      safe += c;
  }
  return safe;
}

// The chart's name for the elements that have one.
std::string ChartName(const ElementInfo& element) {
  if (element.name == "declination") return "isogonic chart";
  if (element.name == "inclination") return "isoclinic chart";
  if (element.name == "total_intensity") return "isodynamic chart";
  return {};
}

// The element's unit for GMT: "@." is its degree sign.
std::string GmtUnit(const ElementInfo& element) {
  std::string unit(element.unit);
  if (unit == "deg") return "@.";
  if (unit == "deg/yr") return "@./yr";
  return unit;
}

// ---- Rendering ----

struct Picture {
  GridAxes axes;
  Region region;
  const ElementInfo* element = nullptr;
  std::vector<float> values;      // the element, row-major from the north
  std::vector<float> horizontal;  // H, nT
  double min = 0, max = 0;        // of the finite values
  std::vector<double> levels;     // contour levels, ascending
  std::string title;
  std::string subtitle;
  bool pdf = false;
};

#ifdef KELVOR_HAVE_GMT

// GMT's C API, resolved from its shared library when a map is drawn. Linked in, GMT and the
// hundred-odd libraries it depends on would be loaded at every start of kelvor-cli (some 80 ms
// before the first line of main) for the one command that draws.
struct GmtLibrary {
  decltype(&::GMT_Create_Session) Create_Session = nullptr;
  decltype(&::GMT_Destroy_Session) Destroy_Session = nullptr;
  decltype(&::GMT_Call_Module) Call_Module = nullptr;
  decltype(&::GMT_Create_Data) Create_Data = nullptr;
  decltype(&::GMT_Destroy_Data) Destroy_Data = nullptr;
  decltype(&::GMT_Get_Index) Get_Index = nullptr;
  decltype(&::GMT_Open_VirtualFile) Open_VirtualFile = nullptr;
  decltype(&::GMT_Close_VirtualFile) Close_VirtualFile = nullptr;
  decltype(&::GMT_Read_VirtualFile) Read_VirtualFile = nullptr;
  decltype(&::GMT_Set_Default) Set_Default = nullptr;
};

// Loads GMT's library (by the name it was built against) once per process and resolves the
// functions; nullptr with the reason in error when it cannot. The library stays loaded.
const GmtLibrary* LoadGmt(std::string& error) {
  static std::string failure;
  static const std::optional<GmtLibrary> library = []() -> std::optional<GmtLibrary> {
    void* handle = ::dlopen(KELVOR_GMT_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      failure = std::string("cannot load GMT's library " KELVOR_GMT_LIBRARY_NAME ": ") +
                (reason ? reason : "unknown reason") + " (Debian: apt-get install gmt)";
      return std::nullopt;
    }
    GmtLibrary gmt;
    const auto resolve = [&](auto& function, const char* name) {
      void* symbol = ::dlsym(handle, name);
      // A function pointer cannot be converted from void* in standard C++; the bytes can.
      if (symbol != nullptr) std::memcpy(&function, &symbol, sizeof function);
      if (symbol == nullptr && failure.empty())
        failure = std::string("GMT's library " KELVOR_GMT_LIBRARY_NAME " has no ") + name;
    };
    resolve(gmt.Create_Session, "GMT_Create_Session");
    resolve(gmt.Destroy_Session, "GMT_Destroy_Session");
    resolve(gmt.Call_Module, "GMT_Call_Module");
    resolve(gmt.Create_Data, "GMT_Create_Data");
    resolve(gmt.Destroy_Data, "GMT_Destroy_Data");
    resolve(gmt.Get_Index, "GMT_Get_Index");
    resolve(gmt.Open_VirtualFile, "GMT_Open_VirtualFile");
    resolve(gmt.Close_VirtualFile, "GMT_Close_VirtualFile");
    resolve(gmt.Read_VirtualFile, "GMT_Read_VirtualFile");
    resolve(gmt.Set_Default, "GMT_Set_Default");
    if (!failure.empty()) return std::nullopt;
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

// An environment variable set for the lifetime of the object and then restored.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// A GMT session whose temporary and user files go to a private directory, so that concurrent
// maps never share GMT's state and nothing is left in the user's home.
class GmtSession {
 public:
  GmtSession(const GmtLibrary& gmt, const std::string& directory)
      : m_gmt(gmt), m_tmpdir("GMT_TMPDIR", directory), m_userdir("GMT_USERDIR", directory) {
    g_gmtMessages = &m_messages;
    const unsigned mode =
        static_cast<unsigned>(GMT_SESSION_NOEXIT) | static_cast<unsigned>(GMT_SESSION_NOHISTORY);
    m_api = m_gmt.Create_Session("kelvor-cli", GMT_PAD_DEFAULT, mode, CollectGmtMessage);
  }
  ~GmtSession() {
    if (m_api != nullptr) m_gmt.Destroy_Session(m_api);
    g_gmtMessages = nullptr;
  }
  GmtSession(const GmtSession&) = delete;
  GmtSession& operator=(const GmtSession&) = delete;

  void* Api() const { return m_api; }
  const GmtLibrary& Gmt() const { return m_gmt; }

  // GMT's last messages, on one line.
  std::string Messages() const {
    std::string text;
    std::istringstream lines(m_messages);
    for (std::string line; std::getline(lines, line);)
      if (!Trim(line).empty()) text += (text.empty() ? "" : "; ") + std::string(Trim(line));
    return text.empty() ? "no message" : text;
  }

  // Runs a module with an argument list (no shell and no command string is involved).
  bool Call(const char* module, std::vector<std::string> args, std::string& error) {
    m_messages.clear();
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    const int status = m_gmt.Call_Module(m_api, module, static_cast<int>(argv.size()), argv.data());
    if (status != GMT_NOERROR) {
      error =
          std::string("GMT ") + module + " failed (" + std::to_string(status) + "): " + Messages();
      return false;
    }
    return true;
  }

  // A node-registered grid over axes holding values (row-major from the north), or nullptr.
  GMT_GRID* MakeGrid(const GridAxes& axes, const std::vector<float>& values, std::string& error) {
    double wesn[4] = {axes.west, axes.Longitude(axes.columns - 1), axes.Latitude(axes.rows - 1),
                      axes.north};
    double inc[2] = {axes.lon_step, axes.lat_step};
    auto* grid = static_cast<GMT_GRID*>(
        m_gmt.Create_Data(m_api, GMT_IS_GRID, GMT_IS_SURFACE, GMT_CONTAINER_AND_DATA, nullptr, wesn,
                          inc, GMT_GRID_NODE_REG, GMT_NOTSET, nullptr));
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
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    for (int row = 0; row < axes.rows; ++row)
      for (int column = 0; column < axes.columns; ++column) {
        const float value = values[static_cast<std::size_t>(row) * axes.columns + column];
        grid->data[m_gmt.Get_Index(m_api, grid->header, row, column)] = value;
        if (std::isfinite(value)) {
          low = std::min(low, value);
          high = std::max(high, value);
        }
      }
    // Modules choose their contour levels and colours from the header's range.
    grid->header->z_min = low <= high ? low : 0;
    grid->header->z_max = low <= high ? high : 0;
    return grid;
  }

  // Runs a module whose first argument is grid, handed over as a virtual file.
  bool CallOnGrid(const char* module, GMT_GRID* grid, std::vector<std::string> args,
                  std::string& error) {
    char name[GMT_VF_LEN] = {};
    const unsigned direction =
        static_cast<unsigned>(GMT_IN) | static_cast<unsigned>(GMT_IS_REFERENCE);
    if (m_gmt.Open_VirtualFile(m_api, GMT_IS_GRID, GMT_IS_SURFACE, direction, grid, name) !=
        GMT_NOERROR) {
      error = "GMT could not open a virtual grid: " + Messages();
      return false;
    }
    args.insert(args.begin(), name);
    const bool ok = Call(module, std::move(args), error);
    m_gmt.Close_VirtualFile(m_api, name);
    return ok;
  }

  // The contour lines of grid at levels, traced by grdcontour into a dataset in memory.
  bool Contours(GMT_GRID* grid, const std::string& levels, std::vector<ContourLine>& lines,
                std::string& error) {
    char output[GMT_VF_LEN] = {};
    const unsigned direction =
        static_cast<unsigned>(GMT_OUT) | static_cast<unsigned>(GMT_IS_REFERENCE);
    if (m_gmt.Open_VirtualFile(m_api, GMT_IS_DATASET, GMT_IS_LINE, direction, nullptr, output) !=
        GMT_NOERROR) {
      error = "GMT could not open a virtual dataset: " + Messages();
      return false;
    }
    bool ok =
        CallOnGrid("grdcontour", grid, {"-C" + levels, std::string("-D") + output, "-fg"}, error);
    if (ok) {
      auto* dataset = static_cast<GMT_DATASET*>(m_gmt.Read_VirtualFile(m_api, output));
      if (dataset == nullptr) {
        // No line at any level: grdcontour leaves the dataset empty.
      } else {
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
      }
    }
    m_gmt.Close_VirtualFile(m_api, output);
    return ok;
  }

 private:
  const GmtLibrary& m_gmt;
  ScopedEnv m_tmpdir;
  ScopedEnv m_userdir;
  std::string m_messages;
  void* m_api = nullptr;
};

// A list of levels as -C and -A read it; a single level needs a trailing comma.
std::string LevelList(const std::vector<double>& levels) {
  std::string list;
  for (const double level : levels) list += (list.empty() ? "" : ",") + LevelText(level);
  if (levels.size() == 1) list += ',';
  return list;
}

struct Grids {
  explicit Grids(GmtSession& session) : m_session(session) {}
  ~Grids() {
    for (auto* grid : m_grids) m_session.Gmt().Destroy_Data(m_session.Api(), &grid);
  }
  Grids(const Grids&) = delete;
  Grids& operator=(const Grids&) = delete;
  GMT_GRID* Add(const GridAxes& axes, const std::vector<float>& values, std::string& error) {
    GMT_GRID* grid = m_session.MakeGrid(axes, values, error);
    if (grid != nullptr) m_grids.push_back(grid);
    return grid;
  }

 private:
  GmtSession& m_session;
  std::vector<GMT_GRID*> m_grids;
};

bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  file.close();
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Draws picture into directory/map.png (or .pdf) and, when contours is given, traces its contour
// lines. Stops between modules when a stop signal arrives.
bool Render(const Picture& picture, const std::string& directory, std::string& pictureFile,
            std::vector<ContourLine>* contours, const std::atomic<int>& cancel,
            std::string& error) {
  const GmtLibrary* gmt = LoadGmt(error);
  if (gmt == nullptr) return false;
  GmtSession session(*gmt, directory);
  if (session.Api() == nullptr) {
    error = "GMT could not start a session: " + session.Messages();
    return false;
  }
  const auto stopped = [&] {
    if (cancel.load() == 0) return false;
    error = "interrupted by signal " + std::to_string(cancel.load());
    return true;
  };
  const ElementInfo& element = *picture.element;
  const GridAxes& axes = picture.axes;
  const Region& region = picture.region;
  const std::string dir = directory + "/";

  // The contour grid: for an angle that wraps, without the +-180 jump.
  std::vector<float> contourValues = picture.values;
  bool jumps = false;
  if (element.wraps) {
    MaskWraps(axes, contourValues);
    for (std::size_t i = 0; i < contourValues.size() && !jumps; ++i)
      jumps = std::isnan(contourValues[i]) && !std::isnan(picture.values[i]);
  }

  // The field in colour: each node's position on the colour bar.
  const Palette palette = MakePalette(element, picture.min, picture.max);
  std::vector<float> bands(picture.values.size());
  for (std::size_t i = 0; i < bands.size(); ++i)
    bands[i] = BandPosition(palette, picture.values[i]);
  std::string cpt;
  std::string annotations;
  for (std::size_t k = 0; k < palette.colours.size(); ++k)
    cpt += std::to_string(k) + " " + RgbText(palette.colours[k]) + " " + std::to_string(k + 1) +
           " " + RgbText(palette.colours[k]) + "\n";
  cpt += "B " + RgbText(palette.colours.front()) + "\nF " + RgbText(palette.colours.back()) +
         "\nN 255/255/255\n";
  for (std::size_t k = 0; k < palette.boundaries.size(); ++k)
    annotations += std::to_string(k) + " a " + LevelText(palette.boundaries[k]) + "\n";

  // Compass zones: 1 where H is below 6000 nT, 2 below 2000 nT, NaN (transparent) elsewhere.
  std::vector<float> zones(picture.horizontal.size(), std::numeric_limits<float>::quiet_NaN());
  bool anyZone = false;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (picture.horizontal[i] < kCompassUnreliableNt)
      zones[i] = 2;
    else if (picture.horizontal[i] < kCompassCautionNt)
      zones[i] = 1;
    anyZone = anyZone || !std::isnan(zones[i]);
  }
  const std::string zoneCaution = "150/150/150", zoneUnreliable = "45/45/45";
  const std::string zonesCpt = "0.5 " + zoneCaution + " 1.5 " + zoneCaution + "\n1.5 " +
                               zoneUnreliable + " 2.5 " + zoneUnreliable + "\n";

  const std::string fieldCptPath = dir + "field.cpt", zonesCptPath = dir + "zones.cpt",
                    annotationsPath = dir + "colorbar.txt", legendPath = dir + "legend.txt",
                    psPath = dir + "map.ps";
  if (!WriteText(fieldCptPath, cpt, error) || !WriteText(zonesCptPath, zonesCpt, error) ||
      !WriteText(annotationsPath, annotations, error))
    return false;

  // Projection: Robinson for the whole circle of longitudes, Mercator up to 80 degrees of
  // latitude, plate carree beyond. Widths in cm; a tall region is narrowed to 18 cm of height.
  const bool wholeCircle = region.east - region.west >= 360 - 1e-9;
  const double kPi = 3.14159265358979323846;
  const double lonSpanRad = (region.east - region.west) * kPi / 180;
  std::string projection;
  double width = 18;
  if (wholeCircle) {
    projection =
        "-JN" + PlainDecimal((region.west + region.east) / 2) + "/" + LevelText(width) + "c";
  } else {
    const bool mercator = std::max(std::fabs(region.south), std::fabs(region.north)) <= 80;
    const auto y = [&](double latDeg) {
      return mercator ? std::log(std::tan(kPi / 4 + latDeg * kPi / 360)) : latDeg * kPi / 180;
    };
    const double aspect = (y(region.north) - y(region.south)) / lonSpanRad;
    width = 16;
    if (width * aspect > 18) width = std::max(6.0, 18 / aspect);
    char text[64];
    std::snprintf(text, sizeof text, "-J%c%.2fc", mercator ? 'M' : 'Q', width);
    projection = text;
  }
  // Every digit of the bounds: rounded, two close bounds could become one.
  const std::string regionArg = "-R" + PlainDecimal(region.west) + "/" + PlainDecimal(region.east) +
                                "/" + PlainDecimal(region.south) + "/" + PlainDecimal(region.north);
  const auto cm = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fc", value);
    return std::string(text);
  };

  void* api = session.Api();
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"PS_MEDIA", "60cx60c"},
           {"MAP_ORIGIN_X", "3c"},
           {"MAP_ORIGIN_Y", "8c"},
           {"FONT_TITLE", "14p,Helvetica-Bold,black"},
           {"FONT_SUBTITLE", "9p,Helvetica,black"},
           {"FONT_ANNOT_PRIMARY", "8p,Helvetica,black"},
           {"FONT_LABEL", "9p,Helvetica,black"},
           {"FORMAT_GEO_MAP", "ddd:mmF"},
           {"MAP_TITLE_OFFSET", "10p"},
           {"MAP_ANNOT_OBLIQUE", "separate"},
           {"PS_CHAR_ENCODING", "ISOLatin1+"}})
    session.Gmt().Set_Default(api, key, value);

  Grids grids(session);
  GMT_GRID* bandGrid = grids.Add(axes, bands, error);
  GMT_GRID* contourGrid = bandGrid ? grids.Add(axes, contourValues, error) : nullptr;
  GMT_GRID* zoneGrid = contourGrid ? grids.Add(axes, zones, error) : nullptr;
  GMT_GRID* hGrid = zoneGrid ? grids.Add(axes, picture.horizontal, error) : nullptr;
  if (hGrid == nullptr) return false;

  const std::string out = "->" + psPath, append = "->>" + psPath;
  const std::vector<std::string> frame = {regionArg, projection};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), frame.begin(), frame.end());
    return args;
  };

  // The field, then the compass zones over it, half transparent. Where an angle jumps from +180
  // to -180 the picture is resampled from the nearest node without antialiasing: interpolating or
  // averaging across the jump would paint the colours of every value in between along it.
  if (!session.CallOnGrid("grdimage", bandGrid,
                          with({"-C" + fieldCptPath, jumps ? "-nn+a" : "-nl", "-K", out}), error) ||
      stopped())
    return false;
  if (anyZone &&
      (!session.CallOnGrid("grdimage", zoneGrid,
                           with({"-C" + zonesCptPath, "-Q", "-t45", "-O", "-K", append}), error) ||
       stopped()))
    return false;

  // Contours with labels, the zero line over them in a heavy green.
  std::vector<double> others;
  bool hasZero = false;
  for (const double level : picture.levels) {
    if (level == 0)
      hasZero = true;
    else
      others.push_back(level);
  }
  const std::string labelGap = "-Gd" + cm(width / 4);
  if (!others.empty()) {
    const std::string list = LevelList(others);
    if (!session.CallOnGrid(
            "grdcontour", contourGrid,
            with({"-C" + list, "-A" + list + "+f6.5p,Helvetica,black+gwhite@35+c1p/0.5p", labelGap,
                  "-Wa0.4p,gray20", "-O", "-K", append}),
            error) ||
        stopped())
      return false;
  }
  const std::string zeroColour = "0/110/0";
  if (hasZero) {
    if (!session.CallOnGrid("grdcontour", contourGrid,
                            with({"-C0,", "-A0,+f8p,Helvetica-Bold," + zeroColour, labelGap,
                                  "-Wa1.8p," + zeroColour, "-O", "-K", append}),
                            error) ||
        stopped())
      return false;
  }
  // The edges of the compass zones.
  if (anyZone) {
    if (!session.CallOnGrid("grdcontour", hGrid,
                            with({"-C" + LevelText(kCompassCautionNt) + ",", "-W0.5p,gray10,-",
                                  "-O", "-K", append}),
                            error) ||
        !session.CallOnGrid("grdcontour", hGrid,
                            with({"-C" + LevelText(kCompassUnreliableNt) + ",", "-W0.7p,black",
                                  "-O", "-K", append}),
                            error) ||
        stopped())
      return false;
  }

  // Coastlines and national borders (GSHHG low resolution), the graticule and the titles.
  if (!session.Call("pscoast",
                    with({"-Dl", "-W0.3p,black", "-N1/0.25p,gray35",
                          wholeCircle ? "-A5000" : "-A100", "-O", "-K", append}),
                    error) ||
      stopped())
    return false;
  const std::vector<std::string> graticule =
      wholeCircle ? std::vector<std::string>{"-Bxa60g30", "-Bya30g30"}
                  : std::vector<std::string>{"-Bxafg", "-Byafg"};
  std::vector<std::string> basemap = with(graticule);
  basemap.push_back("-B+t" + picture.title + "+s" + picture.subtitle);
  basemap.insert(basemap.end(), {"-O", "-K", append});
  if (!session.Call("psbasemap", basemap, error) || stopped()) return false;

  // The colour bar: equal boxes, annotated with the band boundaries.
  std::string barLabel = std::string(element.label) + " (" + GmtUnit(element);
  if (!element.sense.empty()) barLabel += ", " + std::string(element.sense);
  barLabel += ")";
  const bool legend = anyZone || hasZero;
  std::vector<std::string> scale =
      with({"-C" + fieldCptPath, "-DJBC+w" + cm(std::min(width * 0.8, 16.0)) + "/0.3c+o0/1.1c+h",
            "-Bxc" + annotationsPath, "-Bx+l" + barLabel, "--FONT_ANNOT_PRIMARY=7p", "-O"});
  if (legend) scale.push_back("-K");
  scale.push_back(append);
  if (!session.Call("psscale", scale, error) || stopped()) return false;

  // The legend: the zones and the zero line.
  if (legend) {
    const int entries = (anyZone ? 2 : 0) + (hasZero ? 1 : 0);
    std::string legendText = "N " + std::to_string(entries) + "\n";
    if (anyZone) {
      legendText += "S 0.3c s 0.4c " + zoneCaution +
                    "@45 0.5p,gray10,- 0.7c Compass caution: H < " + LevelText(kCompassCautionNt) +
                    " nT\n";
      legendText += "S 0.3c s 0.4c " + zoneUnreliable +
                    "@45 0.7p,black 0.7c Compass unreliable: H < " +
                    LevelText(kCompassUnreliableNt) + " nT\n";
    }
    if (hasZero)
      legendText += "S 0.3c - 0.55c - 1.8p," + zeroColour + " 0.7c " + ZeroLineName(element) + "\n";
    if (!WriteText(legendPath, legendText, error)) return false;
    if (!session.Call(
            "pslegend",
            with({legendPath, "-DJBC+w" + cm(width * entries / 3) + "+o0/2.7c", "-O", append}),
            error) ||
        stopped())
      return false;
  }

  // PostScript to PNG (200 dpi) or PDF, cropped to the drawing with a small margin.
  if (!session.Call("psconvert",
                    {psPath, picture.pdf ? "-Tf" : "-Tg", "-A+m0.3c", "-E200", "-F" + dir + "map"},
                    error) ||
      stopped())
    return false;
  pictureFile = dir + (picture.pdf ? "map.pdf" : "map.png");

  if (contours != nullptr && !picture.levels.empty() &&
      !session.Contours(contourGrid, LevelList(picture.levels), *contours, error))
    return false;
  return true;
}

#endif  // KELVOR_HAVE_GMT

// A private directory for GMT's files, removed with everything in it. Its path reaches a shell
// command that GMT's psconvert builds for Ghostscript, so it is made under the system's temporary
// directory only when that path holds nothing but plain characters, and under /tmp otherwise.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    std::error_code ec;
    std::string base = fs::temp_directory_path(ec).string();
    const bool plain = !ec && !base.empty() && std::all_of(base.begin(), base.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
             c == '-';
    });
    if (!plain) base = "/tmp";
    std::string pattern = base + "/kelvor-map-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~PrivateDirectory() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The processes descended from this one (GMT's psconvert runs Ghostscript through a shell).
std::vector<pid_t> Descendants() {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and parentheses, so read after the last.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent) children[parent].push_back(static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue = {::getpid()};
  while (!queue.empty()) {
    const pid_t pid = queue.back();
    queue.pop_back();
    for (const pid_t child : children[pid]) {
      found.push_back(child);
      queue.push_back(child);
    }
  }
  return found;
}

// While it lives, a stop signal also stops the programs GMT runs. GMT runs Ghostscript with
// system(), which ignores SIGINT in this process until the program ends; a thread puts the stop
// handler back meanwhile and, once a stop signal has arrived, ends every descendant process with
// SIGTERM, so that system() returns and the map stops between GMT's modules.
class ChildProcessStopper {
 public:
  ChildProcessStopper() {
    try {
      const StopSignalsBlocked blocked;  // the signals stay with the thread that waits for GMT
      m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Without the thread a stop signal still ends the map, after the running program.
    }
  }
  ~ChildProcessStopper() {
    m_done = true;
    if (m_thread.joinable()) m_thread.join();
  }
  ChildProcessStopper(const ChildProcessStopper&) = delete;
  ChildProcessStopper& operator=(const ChildProcessStopper&) = delete;

 private:
  void Run() {
    while (!m_done.load()) {
      StopSignals::Reclaim();
      if (StopSignals::Signal() != 0)
        for (const pid_t pid : Descendants()) ::kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

bool CopyInto(const std::string& from, std::ostream& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  to << in.rdbuf();
  return static_cast<bool>(to);
}

int RunMapCommand(const CommandContext& context, const MapCommandOptions& options) {
  const Io& io = context.io;
  Region region;
  if (!options.region.empty()) {
    const RegionResult parsed = ParseRegion(options.region);
    if (!parsed.ok()) {
      PrintError(io, parsed.error);
      return kExitFailure;
    }
    region = parsed.region;
  }
  for (const auto& [from, fromName, to, toName] :
       {std::tuple{region.west, "west ", region.east, " to east "},
        std::tuple{region.south, "south ", region.north, " to north "}}) {
    if (to - from < kMinMapSide) {
      PrintError(io, "region: " + (fromName + Shortest(from)) + toName + Shortest(to) +
                         " is narrower than " + PlainDecimal(kMinMapSide) +
                         " degrees, the smallest side a map draws");
      return kExitFailure;
    }
  }
  const double step =
      options.step.empty() ? DefaultStep(region) : ParseNumber(options.step, "step").value;
  GridAxes axes;
  std::string error;
  if (!FittedGridAxes(region, step, axes, error) || !RegionHoldsStep(region, step, error)) {
    PrintError(io,
               error + (options.step.empty() ? " (the default for this region; give --step)" : ""));
    return kExitFailure;
  }
  if (axes.Nodes() > kMaxMapNodes) {
    PrintError(io, "--step " + Shortest(step) + " gives " + std::to_string(axes.columns) + " x " +
                       std::to_string(axes.rows) + " nodes; a map takes at most " +
                       std::to_string(kMaxMapNodes) + " (use a larger step)");
    return kExitFailure;
  }
  std::optional<double> interval;
  if (!options.interval.empty()) {
    interval = ParseNumber(options.interval, "interval").value;
    if (!(*interval > 0)) {
      PrintError(io, "--interval " + Shortest(*interval) + " is not a positive number");
      return kExitFailure;
    }
    if (*interval > kMaxInterval) {
      PrintError(io, "--interval " + Shortest(*interval) + " is larger than " +
                         Fixed(kMaxInterval, 0) + ", the range of no element");
      return kExitFailure;
    }
  }
  const ElementInfo& element = *FindElement(options.element);
  GridOptions grid;
  grid.source = context.global.Source();
  if (!ResolveModelChoice(options.field.model, grid.source, grid.model, error)) {
    PrintError(io, error);
    return kExitUsage;
  }
  grid.element = &element;
  grid.threads = options.threads;
  if (!ResolveFieldOptions(options.field, grid.defaults, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  // The arguments are checked first, so that a build without GMT still says what is wrong with
  // them.
  if (!MapSupported()) {
    PrintError(io,
               "this build of kelvor-cli has no map support: it was built without GMT (install "
               "GMT's development files, e.g. Debian's libgmt-dev, and rebuild)");
    return kExitFailure;
  }
  // Outputs are compared by what they resolve to (./fresh.png is fresh.png before it exists; a
  // link is its target), with each other and with the coefficient file the map reads.
  std::vector<std::string> paths = {options.output};
  if (!options.geojson.empty()) paths.push_back(options.geojson);
  std::vector<FileIdentity> identities;
  for (const auto& path : paths) {
    OutputPlan plan;
    std::string ignored;  // an output that cannot be written is reported when it is opened
    identities.push_back(PlanOutput(path, plan, ignored) ? IdentityOfOutput(plan) : FileIdentity{});
  }
  const auto isFile = [](const FileIdentity& id) { return id.regular || !id.exists; };
  if (identities.size() == 2 && identities[0] == identities[1] && isFile(identities[0])) {
    PrintError(io, "--contours-geojson names the same file as -o: " + options.output);
    return kExitUsage;
  }
  if (!context.global.cof.empty()) {
    const FileIdentity cof = IdentityOfInput(context.global.cof);
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (cof.regular && identities[i] == cof) {
        PrintError(io, std::string(i == 0 ? "-o " : "--contours-geojson ") + paths[i] +
                           " is the coefficient file --cof " + context.global.cof +
                           " (see --help)");
        return kExitUsage;
      }
  }

  // The outputs are opened first, so that an unwritable path fails before any work; they
  // appear only when everything succeeded, and together.
  StopSignals signals;
  OutputSet outputs;
  if (!outputs.Open(paths, error)) {
    // Opening a FIFO waits for its reader; a stop signal ends the wait.
    if (const int signal = StopSignals::Signal(); signal != 0) {
      PrintError(io, "interrupted; " + options.output + " was not written");
      return 128 + signal;
    }
    PrintError(io, error);
    return kExitFailure;
  }
  OutputFile& picture = outputs[0];
  grid.cancel = &StopSignals::Flag();

  Picture drawing;
  drawing.axes = axes;
  drawing.region = region;
  drawing.element = &element;
  drawing.pdf = IsPdf(options.output);
  drawing.values.resize(axes.Nodes());
  drawing.horizontal.resize(axes.Nodes());
  const auto sink = [&](int row, const std::vector<GridNode>& nodes) {
    const std::size_t start =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(axes.columns);
    for (std::size_t column = 0; column < nodes.size(); ++column) {
      drawing.values[start + column] = static_cast<float>(nodes[column].value);
      drawing.horizontal[start + column] = static_cast<float>(nodes[column].horizontal_intensity);
    }
    return true;
  };
  const auto notWritten = [&](const std::string& message) {
    const int signal = StopSignals::Signal();
    PrintError(
        io, (signal != 0 ? "interrupted" : message) + "; " + options.output + " was not written");
    return signal != 0 ? 128 + signal : kExitFailure;
  };
  GridResult result;
  if (!ComputeGrid(axes, grid, sink, result)) return notWritten(result.error);
  for (const auto* warning : {&result.validity_warning, &result.height_warning})
    if (context.global.strict && *warning) {
      PrintError(io, **warning + ", an error under --strict");
      return kExitFailure;
    }

  // The contour levels, from the values the contours are traced on.
  std::vector<float> traced = drawing.values;
  if (element.wraps) MaskWraps(axes, traced);
  double tracedMin = std::numeric_limits<double>::infinity(), tracedMax = -tracedMin;
  for (const float value : traced)
    if (std::isfinite(value)) {
      tracedMin = std::min<double>(tracedMin, value);
      tracedMax = std::max<double>(tracedMax, value);
    }
  drawing.min = std::numeric_limits<double>::infinity();
  drawing.max = -drawing.min;
  for (const float value : drawing.values) {
    drawing.min = std::min<double>(drawing.min, value);
    drawing.max = std::max<double>(drawing.max, value);
  }
  if (tracedMin <= tracedMax) {
    if (!interval) interval = DefaultInterval(tracedMin, tracedMax);
    // A level is k * interval for whole k counted in doubles, which stop counting past 2^53 (and
    // reach infinity for an interval of 1e-320): such an interval is refused before the levels
    // are listed.
    const double largest = std::max(std::fabs(tracedMin), std::fabs(tracedMax));
    if (!(largest / *interval <= kMaxLevelMultiple)) {
      PrintError(io, "--interval " + Shortest(*interval) + " is too fine for values up to " +
                         Shortest(largest) + " (a level is at most " +
                         PlainDecimal(kMaxLevelMultiple) + " intervals from 0)");
      return kExitFailure;
    }
    const double count =
        std::floor(tracedMax / *interval + 1e-9) - std::ceil(tracedMin / *interval - 1e-9) + 1;
    if (count > static_cast<double>(kMaxLevels)) {
      PrintError(io, "--interval " + Shortest(*interval) + " gives " + Shortest(count) +
                         " contour levels over this map; at most " + std::to_string(kMaxLevels));
      return kExitFailure;
    }
    drawing.levels = ContourLevels(tracedMin, tracedMax, *interval);
  }
  if (!interval) interval = 1;

  const std::string date = DateText(grid.defaults, result.decimal_year);
  std::string title = std::string(element.label);
  if (const std::string chart = ChartName(element); !chart.empty()) title += " (" + chart + ")";
  title += ", " + date;
  // Numbers in the titles in plain notation: an exponent's "+" would start a GMT modifier.
  std::string heightText = PlainDecimal(grid.defaults.height) + " m above ";
  heightText += grid.defaults.height_ref == HeightRef::kMeanSeaLevel
                    ? "mean sea level (EGM96 geoid)"
                    : "the WGS 84 ellipsoid";
  drawing.title = GmtText(title);
  drawing.subtitle = GmtText(result.model.name) + " (epoch " + PlainDecimal(result.model.epoch) +
                     "), " + heightText + ", contours every " + PlainDecimal(*interval) +
                     (element.unit == "deg" ? "" : " ") + GmtUnit(element) + "; Kelvor " +
                     KELVOR_VERSION;

  std::vector<ContourLine> lines;
  std::string pictureFile;
  {
    PrivateDirectory directory;
    if (directory.Path().empty()) {
      PrintError(io, "cannot create a temporary directory for GMT");
      return kExitFailure;
    }
    bool drawn = false;
#ifdef KELVOR_HAVE_GMT
    const ChildProcessStopper stopper;
    drawn = Render(drawing, directory.Path(), pictureFile,
                   options.geojson.empty() ? nullptr : &lines, StopSignals::Flag(), error);
#endif
    if (!drawn) return notWritten(error);
    if (!CopyInto(pictureFile, picture.Stream())) {
      PrintError(io, "cannot write " + options.output);
      return kExitFailure;
    }
  }
  if (!options.geojson.empty()) {
    ContourSource source;
    source.element = &element;
    source.interval = *interval;
    source.model = result.model;
    source.decimal_year = result.decimal_year;
    if (grid.defaults.date) source.date = date;
    source.height = grid.defaults.height;
    source.height_ref = grid.defaults.height_ref;
    outputs[1].Stream() << ContourGeoJson(lines, source);
  }
  if (!outputs.Commit(error)) {
    if (const int signal = StopSignals::Signal(); signal != 0) return notWritten(error);
    PrintError(io, error);
    return kExitFailure;
  }
  if (result.validity_warning) PrintWarning(io, *result.validity_warning);
  if (result.height_warning) PrintWarning(io, *result.height_warning);
  return kExitOk;
}

}  // namespace

bool MapSupported() {
#ifdef KELVOR_HAVE_GMT
  return true;
#else
  return false;
#endif
}

std::vector<std::vector<LonLat>> SplitAtAntimeridian(const std::vector<LonLat>& points) {
  std::vector<std::vector<LonLat>> pieces;
  std::vector<LonLat> current;
  for (const auto& [rawLon, lat] : points) {
    const double lon = WrapLongitude(rawLon);
    if (!current.empty()) {
      const auto [prevLon, prevLat] = current.back();
      const double step = lon - prevLon;
      if (step > 180 || step < -180) {
        // Unwrapped, the line goes from prevLon to lon -+ 360 and meets the meridian at +-180 on
        // prevLon's side.
        const double edge = step > 180 ? -180 : 180;
        const double unwrapped = step > 180 ? lon - 360 : lon + 360;
        const double t = (edge - prevLon) / (unwrapped - prevLon);
        const double crossLat = prevLat + t * (lat - prevLat);
        Append(current, {edge, crossLat});
        if (current.size() >= 2) pieces.push_back(std::move(current));
        current = {{-edge, crossLat}};
      }
    }
    Append(current, {lon, lat});
  }
  if (current.size() >= 2) pieces.push_back(std::move(current));
  return pieces;
}

std::string ContourGeoJson(const std::vector<ContourLine>& lines, const ContourSource& source) {
  std::map<double, std::vector<std::vector<LonLat>>> byValue;
  for (const auto& line : lines) {
    auto& pieces = byValue[line.value];
    for (auto& piece : SplitAtAntimeridian(line.points)) pieces.push_back(std::move(piece));
  }
  const ElementInfo& element = *source.element;
  std::string json = "{\"type\":\"FeatureCollection\",\"kelvor\":{";
  json += "\"element\":" + JsonString(std::string(element.name));
  json += ",\"unit\":" + JsonString(std::string(element.unit));
  json += ",\"interval\":" + Shortest(source.interval);
  json += ",\"model\":{\"name\":" + JsonString(source.model.name) +
          ",\"epoch\":" + Shortest(source.model.epoch) + ",\"kelvor\":\"" KELVOR_VERSION "\"}";
  json += ",\"decimal_year\":" + Shortest(source.decimal_year);
  if (!source.date.empty()) json += ",\"date\":" + JsonString(source.date);
  json += ",\"height\":" + Shortest(source.height);
  json += ",\"height_ref\":" + JsonString(std::string(HeightRefName(source.height_ref)));
  json += "},\"features\":[";
  bool firstFeature = true;
  for (const auto& [value, pieces] : byValue) {
    if (pieces.empty()) continue;
    json += firstFeature ? "\n" : ",\n";
    firstFeature = false;
    json += "{\"type\":\"Feature\",\"properties\":{\"value\":" + Shortest(value) +
            ",\"element\":" + JsonString(std::string(element.name)) +
            ",\"unit\":" + JsonString(std::string(element.unit)) + "},\"geometry\":{\"type\":";
    json += pieces.size() == 1 ? "\"LineString\"" : "\"MultiLineString\"";
    json += ",\"coordinates\":";
    const auto writePiece = [&json](const std::vector<LonLat>& piece) {
      json += '[';
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (i > 0) json += ',';
        json += '[' + Shortest(RoundPosition(piece[i].first)) + ',' +
                Shortest(RoundPosition(piece[i].second)) + ']';
      }
      json += ']';
    };
    if (pieces.size() == 1) {
      writePiece(pieces.front());
    } else {
      json += '[';
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) json += ',';
        writePiece(pieces[i]);
      }
      json += ']';
    }
    json += "}}";
  }
  json += "\n]}\n";
  return json;
}

double DefaultInterval(double min, double max) {
  const double range = max - min;
  if (!(range > 0) || !std::isfinite(range)) return 1;
  const double target = range / 20;
  const double p = std::pow(10.0, std::floor(std::log10(target)));
  for (const double m : {5.0, 2.0, 1.0})
    if (m * p <= target * (1 + 1e-12)) return m * p;
  return p;
}

std::vector<double> ContourLevels(double min, double max, double interval) {
  std::vector<double> levels;
  if (!(interval > 0) || !(min <= max)) return levels;
  const double first = std::ceil(min / interval - 1e-9);
  const double last = std::floor(max / interval + 1e-9);
  for (double k = first; k <= last; ++k) {
    const double level = k * interval;
    levels.push_back(level == 0 ? 0.0 : level);
  }
  return levels;
}

void MaskWraps(const GridAxes& axes, std::vector<float>& values) {
  const std::vector<float> original = values;
  const auto at = [&](int row, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(axes.columns) +
           static_cast<std::size_t>(column);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int row = 0; row < axes.rows; ++row)
    for (int column = 0; column < axes.columns; ++column) {
      const float here = original[at(row, column)];
      if (column + 1 < axes.columns && std::fabs(original[at(row, column + 1)] - here) > 180) {
        values[at(row, column)] = nan;
        values[at(row, column + 1)] = nan;
      }
      if (row + 1 < axes.rows && std::fabs(original[at(row + 1, column)] - here) > 180) {
        values[at(row, column)] = nan;
        values[at(row + 1, column)] = nan;
      }
    }
}

void AddMapCommand(CLI::App& app, const CommandContext& context) {
  auto options = std::make_shared<MapCommandOptions>();
  auto* map = app.add_subcommand(
      "map",
      "A chart of one field element drawn with GMT: an isogonic chart of the declination by "
      "default, as PNG or PDF, and its contour lines as GeoJSON");
  map->add_option("-o,--output", options->output,
                  "The picture: FILE.png or FILE.pdf, written whole or not at all")
      ->required()
      ->type_name("FILE")
      ->check(CLI::Validator(
          [](std::string& path) {
            std::string extension = fs::path(path).extension().string();
            for (char& c : extension)
              c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return extension == ".png" || extension == ".pdf"
                       ? std::string()
                       : "the map file \"" + path + "\" must end in .png or .pdf";
          },
          ""));
  auto* region =
      AddRegionOption(*map, options->region,
                      "West/east/south/north bounds in degrees, e.g. 73/135/18/54 (write "
                      "--region=-10/20/-35/-20 when it starts with a minus)");
  auto* global = map->add_flag("--global", options->global, "The whole globe (the default)");
  region->excludes(global);
  map->add_option("--step", options->step,
                  "Grid spacing in degrees (default: 1 for the globe, about 300 nodes across a "
                  "region)")
      ->type_name("DEG")
      ->check(
          CLI::Validator([](std::string& text) { return ParseNumber(text, "step").error; }, ""));
  map->add_option("--interval", options->interval,
                  "Contour interval in the element's unit, degrees for the declination "
                  "(default: at least 20 intervals over the map's range)")
      ->type_name("DEG")
      ->check(CLI::Validator([](std::string& text) { return ParseNumber(text, "interval").error; },
                             ""));
  AddElementOption(*map, options->element,
                   "The element: declination (default), inclination, total_intensity, "
                   "horizontal_intensity, north, east, down, grid_variation or a *_rate");
  map->add_option("--contours-geojson", options->geojson,
                  "Also write the contour lines as a GeoJSON FeatureCollection, one feature per "
                  "value")
      ->type_name("FILE");
  AddFieldModelOptions(*map, options->field);
  AddThreadsOption(*map, options->threads);
  SetAction(*map, context, options, RunMapCommand);
}

}  // namespace kelvor::cli
