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
  X(nc_inq_dimlen) X(nc_get_var_double) X(nc_put_var_double) X(nc_redef) X(nc_enddef)          \
  X(nc_rename_var) X(nc_def_var) X(nc_put_att_text)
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

// Sets the text attribute `name` of variable varid (NC_GLOBAL: the file's); false with a
// message.
bool PutText(const Api& nc, int ncid, int varid, const char* name, const std::string& value,
             std::string& error) {
  if (const int status = nc.nc_put_att_text(ncid, varid, name, value.size(), value.c_str());
      status != NC_NOERR) {
    error = std::string("cannot set its ") + name + " attribute: " + nc.nc_strerror(status);
    return false;
  }
  return true;
}

// Defines a scalar double variable with its text attributes; its id in varid.
bool DefineScalar(const Api& nc, int ncid, const char* name,
                  const std::vector<std::pair<const char*, std::string>>& attributes, int& varid,
                  std::string& error) {
  if (const int status = nc.nc_def_var(ncid, name, NC_DOUBLE, 0, nullptr, &varid);
      status != NC_NOERR) {
    error = std::string("cannot add its ") + name + " coordinate: " + nc.nc_strerror(status);
    return false;
  }
  for (const auto& [key, value] : attributes)
    if (!PutText(nc, ncid, varid, key, value, error)) return false;
  return true;
}

// Renames and describes the data variables and adds the scalar coordinates, in define mode.
bool DefineCf(const Api& nc, int ncid, const CfDescription& description, int& timeId, int& heightId,
              std::string& error) {
  int crs = 0;
  if (nc.nc_inq_varid(ncid, "crs", &crs) != NC_NOERR) {
    error = "the file has no crs variable";
    return false;
  }
  for (const CfVariable& variable : description.variables) {
    int varid = 0, taken = 0;
    if (nc.nc_inq_varid(ncid, variable.gdal_name.c_str(), &varid) != NC_NOERR) {
      error = "the file has no " + variable.gdal_name + " variable";
      return false;
    }
    // Each name is checked free first: renaming onto a name in use (or a dimension's) is what
    // the netCDF-4 format's renames get wrong.
    if (variable.name != variable.gdal_name &&
        nc.nc_inq_varid(ncid, variable.name.c_str(), &taken) == NC_NOERR) {
      error = "its variable name " + variable.name + " is taken";
      return false;
    }
    if (variable.name != variable.gdal_name) {
      if (const int status = nc.nc_rename_var(ncid, varid, variable.name.c_str());
          status != NC_NOERR) {
        error = "cannot name its variable " + variable.name + ": " + nc.nc_strerror(status);
        return false;
      }
    }
    if (!PutText(nc, ncid, varid, "units", variable.units, error) ||
        !PutText(nc, ncid, varid, "long_name", variable.long_name, error) ||
        !PutText(nc, ncid, varid, "grid_mapping", "crs", error) ||
        (description.time_and_height &&
         !PutText(nc, ncid, varid, "coordinates", "time height", error)))
      return false;
  }
  if (!PutText(nc, ncid, NC_GLOBAL, "Conventions", "CF-1.8", error)) return false;
  if (!description.time_and_height) return true;
  const bool ellipsoid = description.height_ellipsoid;
  return DefineScalar(nc, ncid, "time",
                      {{"standard_name", "time"},
                       {"long_name", "time of the field"},
                       {"units", kCfTimeUnits},
                       {"calendar", "proleptic_gregorian"}},
                      timeId, error) &&
         DefineScalar(nc, ncid, "height",
                      {{"standard_name", ellipsoid ? "height_above_reference_ellipsoid"
                                                   : "height_above_mean_sea_level"},
                       {"long_name", ellipsoid ? "height above the WGS 84 ellipsoid"
                                               : "height above mean sea level (EGM96 geoid)"},
                       {"units", "m"},
                       {"positive", "up"}},
                      heightId, error);
}

bool PutScalar(const Api& nc, int ncid, int varid, double value, const char* name,
               std::string& error) {
  if (const int status = nc.nc_put_var_double(ncid, varid, &value); status != NC_NOERR) {
    error = std::string("cannot write its ") + name + " coordinate: " + nc.nc_strerror(status);
    return false;
  }
  return true;
}

}  // namespace

bool DescribeCfFile(const std::string& path, const std::vector<double>& longitudes,
                    const std::vector<double>& latitudes, const CfDescription& description,
                    std::string& error) {
  const Api* nc = LoadApi(error);
  if (nc == nullptr) return false;
  int ncid = 0;
  if (const int status = nc->nc_open(path.c_str(), NC_WRITE, &ncid); status != NC_NOERR) {
    error = std::string("cannot reopen it to describe its variables: ") + nc->nc_strerror(status);
    return false;
  }
  int timeId = 0, heightId = 0;
  // Without the nodes' coordinates GDAL's stay.
  bool ok = (longitudes.empty() || Replace(*nc, ncid, "lon", longitudes, error)) &&
            (latitudes.empty() || Replace(*nc, ncid, "lat", latitudes, error));
  if (ok) {
    if (const int status = nc->nc_redef(ncid); status != NC_NOERR) {
      error = std::string("cannot describe its variables: ") + nc->nc_strerror(status);
      ok = false;
    }
  }
  ok = ok && DefineCf(*nc, ncid, description, timeId, heightId, error);
  if (ok) {
    if (const int status = nc->nc_enddef(ncid); status != NC_NOERR) {
      error = std::string("cannot describe its variables: ") + nc->nc_strerror(status);
      ok = false;
    }
  }
  if (description.time_and_height)
    ok = ok && PutScalar(*nc, ncid, timeId, description.time_days, "time", error) &&
         PutScalar(*nc, ncid, heightId, description.height_m, "height", error);
  if (const int status = nc->nc_close(ncid); ok && status != NC_NOERR) {
    error = std::string("cannot close it: ") + nc->nc_strerror(status);
    ok = false;
  }
  return ok;
}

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

// Without the library a NetCDF file would keep GDAL's names and units: refused, as its node
// coordinates are.
bool DescribeCfFile(const std::string&, const std::vector<double>&, const std::vector<double>&,
                    const CfDescription&, std::string& error) {
  error =
      "this build cannot name a NetCDF file's variables and coordinates: it was built without the "
      "netCDF library's header (Debian: apt-get install libnetcdf-dev, then build again)";
  return false;
}

bool SetCoordinateVariables(const std::string&, const std::vector<double>&,
                            const std::vector<double>&, std::string& error) {
  error =
      "this build cannot set a NetCDF file's node coordinates: it was built without the netCDF "
      "library's header (Debian: apt-get install libnetcdf-dev, then build again)";
  return false;
}

}  // namespace kelvor::cli::netcdf

#endif  // KELVOR_HAVE_NETCDF
