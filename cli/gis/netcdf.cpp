#include "gis/netcdf.h"

#ifdef KELVOR_HAVE_NETCDF

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/loaded_library.h"

namespace kelvor::cli::netcdf {

namespace {

// The netCDF functions called here, resolved by name from the library.
// clang-format off
#define KELVOR_NETCDF_FUNCTIONS(X)                                                             \
  X(nc_open) X(nc_close) X(nc_strerror) X(nc_inq_varid) X(nc_inq_varndims) X(nc_inq_vardimid)  \
  X(nc_inq_dimlen) X(nc_get_var_double) X(nc_put_var_double)
// clang-format on

struct Api {
#define KELVOR_NETCDF_MEMBER(name) decltype(&::name) name = nullptr;
  KELVOR_NETCDF_FUNCTIONS(KELVOR_NETCDF_MEMBER)
#undef KELVOR_NETCDF_MEMBER
};

// Loads the library (by the name it was built against) once per process; nullptr with the
// reason in error when it cannot. The library stays loaded.
const Api* LoadApi(std::string& error) {
  static std::string failure;
  static const std::optional<Api> api = []() -> std::optional<Api> {
    std::string reason;
    void* handle = OpenLibrary(KELVOR_NETCDF_LIBRARY_NAME, reason);
    if (handle == nullptr) {
      failure = "cannot load the netCDF library " KELVOR_NETCDF_LIBRARY_NAME ": " + reason;
      return std::nullopt;
    }
    Api loaded;
    const auto resolve = [&](auto& function, const char* name) {
      if (!FindFunction(handle, function, name) && failure.empty())
        failure = std::string("the netCDF library " KELVOR_NETCDF_LIBRARY_NAME " has no ") + name;
    };
#define KELVOR_NETCDF_RESOLVE(name) resolve(loaded.name, #name);
    KELVOR_NETCDF_FUNCTIONS(KELVOR_NETCDF_RESOLVE)
#undef KELVOR_NETCDF_RESOLVE
    if (!failure.empty()) return std::nullopt;
    return loaded;
  }();
  if (!api) error = failure;
  return api ? &*api : nullptr;
}

// Overwrites the one-dimensional variable `name` of the open file ncid with values, reordered to
// the variable's own order; false with a message when it has another shape or other nodes.
bool Replace(const Api& nc, int ncid, const char* name, std::vector<double> values,
             std::string& error) {
  int varid = 0, dimensions = 0, dimid = 0;
  std::size_t length = 0;
  if (nc.nc_inq_varid(ncid, name, &varid) != NC_NOERR ||
      nc.nc_inq_varndims(ncid, varid, &dimensions) != NC_NOERR || dimensions != 1 ||
      nc.nc_inq_vardimid(ncid, varid, &dimid) != NC_NOERR ||
      nc.nc_inq_dimlen(ncid, dimid, &length) != NC_NOERR || length != values.size()) {
    error = std::string("the file has no ") + name + " variable of " +
            std::to_string(values.size()) + " values";
    return false;
  }
  std::vector<double> stored(values.size());
  if (const int status = nc.nc_get_var_double(ncid, varid, stored.data()); status != NC_NOERR) {
    error = std::string("cannot read its ") + name + " variable: " + nc.nc_strerror(status);
    return false;
  }
  if (stored.size() > 1 && (stored.front() < stored.back()) != (values.front() < values.back()))
    std::reverse(values.begin(), values.end());
  // GDAL's sums are some ulps off; anything further is not this grid.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!(std::fabs(stored[i] - values[i]) <= 1e-9 * std::max(1.0, std::fabs(values[i])))) {
      error = std::string("its ") + name + " variable does not hold the grid's nodes";
      return false;
    }
  if (const int status = nc.nc_put_var_double(ncid, varid, values.data()); status != NC_NOERR) {
    error = std::string("cannot write its ") + name + " variable: " + nc.nc_strerror(status);
    return false;
  }
  return true;
}

}  // namespace

bool SetCoordinateVariables(const std::string& path, const std::vector<double>& longitudes,
                            const std::vector<double>& latitudes, std::string& error) {
  const Api* nc = LoadApi(error);
  if (nc == nullptr) return false;
  int ncid = 0;
  if (const int status = nc->nc_open(path.c_str(), NC_WRITE, &ncid); status != NC_NOERR) {
    error = std::string("cannot reopen it to set the node coordinates: ") + nc->nc_strerror(status);
    return false;
  }
  bool ok =
      Replace(*nc, ncid, "lon", longitudes, error) && Replace(*nc, ncid, "lat", latitudes, error);
  if (const int status = nc->nc_close(ncid); ok && status != NC_NOERR) {
    error = std::string("cannot close it: ") + nc->nc_strerror(status);
    ok = false;
  }
  return ok;
}

}  // namespace kelvor::cli::netcdf

#else  // !KELVOR_HAVE_NETCDF

namespace kelvor::cli::netcdf {

bool SetCoordinateVariables(const std::string&, const std::vector<double>&,
                            const std::vector<double>&, std::string& error) {
  error =
      "this build cannot set a NetCDF file's node coordinates: it was built without the netCDF "
      "library's header (Debian: apt-get install libnetcdf-dev, then build again)";
  return false;
}

}  // namespace kelvor::cli::netcdf

#endif  // KELVOR_HAVE_NETCDF
