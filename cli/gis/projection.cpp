#include "gis/projection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "core/library.h"
#include "text/text.h"

#ifdef KELVOR_HAVE_PROJ
#include <proj.h>
#endif

namespace kelvor::cli {

namespace {

constexpr const char* kProjections =
    "use a UTM zone (EPSG:32601 to 32660 north, 32701 to 32760 south), a polar stereographic "
    "grid (EPSG:3413, 3031, 3995, 5041, 5042) or Web Mercator (EPSG:3857)";

bool Supported(int code) {
  return (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760) || code == 3413 ||
         code == 3031 || code == 3995 || code == 5041 || code == 5042 || code == 3857;
}

}  // namespace

bool ParseProjectedCrs(std::string_view text, int& epsg, std::string& error) {
  const std::string lower = AsciiLowercase(text);
  int code = 0;
  const char* begin = lower.data() + 5;
  const char* end = lower.data() + lower.size();
  const bool named = lower.size() > 5 && lower.starts_with("epsg:");
  const auto parsed = named ? std::from_chars(begin, end, code) : std::from_chars_result{};
  if (!named || parsed.ec != std::errc() || parsed.ptr != end) {
    error = "--crs " + std::string(text) + ": give EPSG:CODE; " + kProjections;
    return false;
  }
  if (!Supported(code)) {
    error = "--crs " + std::string(text) + ": not a projection grid computes on; " + kProjections;
    return false;
  }
  epsg = code;
  return true;
}

#ifdef KELVOR_HAVE_PROJ

namespace {

// A thread's PROJ context and its transformation from the projection to longitude and latitude
// (in that order, whatever the EPSG axis order), made the first time the thread needs it.
class ThreadProjection {
 public:
  ~ThreadProjection() { Reset(); }

  // The transformation of epsg, or nullptr with PROJ's reason in error.
  PJ* For(int epsg, std::string& error) {
    if (m_epsg == epsg && m_transform != nullptr) return m_transform;
    Reset();
    m_context = proj_context_create();
    if (m_context == nullptr) {
      error = "PROJ could not start";
      return nullptr;
    }
    // PROJ's messages would reach standard error; a node it refuses is reported once, named.
    proj_log_level(m_context, PJ_LOG_NONE);
    const std::string source = "EPSG:" + std::to_string(epsg);
    PJ* raw = proj_create_crs_to_crs(m_context, source.c_str(), "EPSG:4326", nullptr);
    if (raw != nullptr) {
      m_transform = proj_normalize_for_visualization(m_context, raw);
      proj_destroy(raw);
    }
    if (m_transform == nullptr) {
      const int code = proj_context_errno(m_context);
      const char* reason = code != 0 ? proj_context_errno_string(m_context, code) : nullptr;
      error = "PROJ cannot make " + source + (reason != nullptr ? std::string(": ") + reason : "");
      Reset();
      return nullptr;
    }
    m_epsg = epsg;
    return m_transform;
  }

 private:
  void Reset() {
    if (m_transform != nullptr) proj_destroy(m_transform);
    if (m_context != nullptr) proj_context_destroy(m_context);
    m_transform = nullptr;
    m_context = nullptr;
    m_epsg = 0;
  }

  PJ_CONTEXT* m_context = nullptr;
  PJ* m_transform = nullptr;
  int m_epsg = 0;
};

thread_local ThreadProjection t_projection;

// The node back from its longitude and latitude must land within this of where it was, metres.
constexpr double kRoundTripMetres = 1e-3;

// The meridian convergence at a point, degrees east: the direction of true north (a step of
// 10^-5 degrees of latitude each way, or one way beside a pole) seen in the projection's x and y.
// A central difference of steps of a metre: the angle to some 10^-8 degrees.
bool Convergence(PJ* transform, double longitude, double latitude, double& convergence) {
  constexpr double kStep = 1e-5;
  const double south = std::max(-90.0, latitude - kStep), north = std::min(90.0, latitude + kStep);
  const PJ_COORD a = proj_trans(transform, PJ_INV, proj_coord(longitude, south, 0, 0));
  const PJ_COORD b = proj_trans(transform, PJ_INV, proj_coord(longitude, north, 0, 0));
  const double dx = b.xy.x - a.xy.x, dy = b.xy.y - a.xy.y;
  if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return false;
  // True north lies atan2(dx, dy) east of grid north: grid north is that far west of it.
  convergence = -std::atan2(dx, dy) * 180.0 / 3.14159265358979323846;
  return true;
}

bool ToGeographic(int epsg, double x, double y, double& longitude, double& latitude,
                  double* convergence) {
  std::string ignored;
  PJ* transform = t_projection.For(epsg, ignored);
  if (transform == nullptr || !std::isfinite(x) || !std::isfinite(y)) return false;
  // The transformation goes from the projection to longitude and latitude: forward.
  const PJ_COORD geographic = proj_trans(transform, PJ_FWD, proj_coord(x, y, 0, 0));
  const double lon = geographic.xy.x, lat = geographic.xy.y;
  if (!std::isfinite(lon) || !std::isfinite(lat) || std::fabs(lat) > 90 || std::fabs(lon) > 180)
    return false;
  const PJ_COORD back = proj_trans(transform, PJ_INV, proj_coord(lon, lat, 0, 0));
  if (!(std::hypot(back.xy.x - x, back.xy.y - y) <= kRoundTripMetres)) return false;
  if (convergence != nullptr && !Convergence(transform, lon, lat, *convergence)) return false;
  longitude = lon;
  latitude = lat;
  return true;
}

// The CRS's area of use as PROJ's database gives it: west, south, east and north, degrees (west
// above east across the antimeridian), and its name; false when it has none.
struct AreaOfUse {
  double west = -180, south = -90, east = 180, north = 90;
  std::string name;

  bool Holds(double longitude, double latitude) const {
    // A bound is published to a hundredth of a degree: a node on it is within.
    constexpr double kMargin = 1e-9;
    const bool lon = west <= east ? longitude >= west - kMargin && longitude <= east + kMargin
                                  : longitude >= west - kMargin || longitude <= east + kMargin;
    return lon && latitude >= south - kMargin && latitude <= north + kMargin;
  }
};

bool AreaOfUseOf(int epsg, AreaOfUse& area) {
  PJ_CONTEXT* context = proj_context_create();
  if (context == nullptr) return false;
  proj_log_level(context, PJ_LOG_NONE);
  PJ* crs = proj_create(context, ("EPSG:" + std::to_string(epsg)).c_str());
  const char* name = nullptr;
  const bool found = crs != nullptr && proj_get_area_of_use(context, crs, &area.west, &area.south,
                                                            &area.east, &area.north, &name) != 0;
  const char* crsName = crs != nullptr ? proj_get_name(crs) : nullptr;
  area.name = crsName != nullptr ? crsName : "";
  if (crs != nullptr) proj_destroy(crs);
  proj_context_destroy(context);
  return found && area.west > -1000;  // -1000: PROJ knows no area
}

// "12 to 18 E", "0 to 84 N": a range of degrees for a message.
std::string Range(double from, double to, const char* positive, const char* negative) {
  const auto side = [&](double value) {
    return ReadableNumber(std::fabs(value)) + " " + (value < 0 ? negative : positive);
  };
  return side(from) + " to " + side(to);
}

}  // namespace

bool SetProjection(int epsg, GridAxes& axes, std::string& warning, std::string& error) {
  const std::string crs = "--crs EPSG:" + std::to_string(epsg);
  warning.clear();
  if (t_projection.For(epsg, error) == nullptr) {
    error = crs + ": " + error;
    return false;
  }
  AreaOfUse area;
  const bool hasArea = AreaOfUseOf(epsg, area);
  axes.to_geographic = [epsg](double x, double y, double& longitude, double& latitude,
                              double* convergence) {
    return ToGeographic(epsg, x, y, longitude, latitude, convergence);
  };
  // The nodes of the four edges: the far sides of a region are where a projection ends.
  bool outside = false;
  const auto refuses = [&](int column, int row) {
    double longitude = 0, latitude = 0;
    const double x = axes.Longitude(column), y = axes.Latitude(row);
    if (axes.to_geographic(x, y, longitude, latitude, nullptr)) {
      outside = outside || (hasArea && !area.Holds(longitude, latitude));
      return false;
    }
    error = crs + ": x " + ReadableNumber(x) + " m, y " + ReadableNumber(y) +
            " m of the region is outside what the projection represents";
    return true;
  };
  for (int column = 0; column < axes.columns; ++column)
    if (refuses(column, 0) || refuses(column, axes.rows - 1)) return false;
  for (int row = 0; row < axes.rows; ++row)
    if (refuses(0, row) || refuses(axes.columns - 1, row)) return false;
  if (outside)
    warning = "the region reaches outside the area of use of EPSG:" + std::to_string(epsg) + " (" +
              Range(area.west, area.east, "E", "W") + ", " +
              Range(area.south, area.north, "N", "S") +
              (area.name.empty() ? "" : ", " + area.name) + ")";
  return true;
}

bool ProjectionsBuilt() {
  return true;
}

#else  // !KELVOR_HAVE_PROJ

bool ProjectionsBuilt() {
  return false;
}

bool SetProjection(int epsg, GridAxes&, std::string&, std::string& error) {
  error = "--crs EPSG:" + std::to_string(epsg) +
          ": this build has no projections: it was built without PROJ (Debian: apt-get install "
          "libproj-dev, then build again)";
  return false;
}

#endif  // KELVOR_HAVE_PROJ

}  // namespace kelvor::cli
