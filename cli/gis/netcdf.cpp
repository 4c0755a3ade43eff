#include "gis/netcdf.h"

#ifdef KELVOR_HAVE_NETCDF

#include <netcdf.h>
#include <netcdf_mem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/loaded_library.h"

namespace kelvor::cli::netcdf {

namespace {

// The netCDF functions called here, resolved by name from the library.
// clang-format off
#define KELVOR_NETCDF_FUNCTIONS(X)                                                             \
  X(nc_open_mem) X(nc_create) X(nc_sync) X(nc_close) X(nc_strerror) X(nc_inq) X(nc_inq_dim)    \
  X(nc_def_dim) X(nc_inq_dimid) X(nc_inq_var) X(nc_def_var) X(nc_inq_varid) X(nc_rename_var)                   \
  X(nc_inq_var_chunking) X(nc_def_var_chunking) X(nc_inq_var_deflate) X(nc_def_var_deflate)    \
  X(nc_inq_var_fill) X(nc_def_var_fill) X(nc_set_var_chunk_cache) X(nc_inq_attname)            \
  X(nc_copy_att) X(nc_put_att_text) X(nc_enddef) X(nc_get_var_double) X(nc_put_var_double)     \
  X(nc_put_vara_double) X(nc_put_var1_string)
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

// Defines a variable of type over dimensions with its text attributes; its id in varid.
bool DefineVariable(const Api& nc, int ncid, const char* name, nc_type type,
                    const std::vector<int>& dimensions,
                    const std::vector<std::pair<const char*, std::string>>& attributes, int& varid,
                    std::string& error) {
  if (const int status = nc.nc_def_var(ncid, name, type, static_cast<int>(dimensions.size()),
                                       dimensions.data(), &varid);
      status != NC_NOERR) {
    error = std::string("cannot add its ") + name + " variable: " + nc.nc_strerror(status);
    return false;
  }
  for (const auto& [key, value] : attributes)
    if (!PutText(nc, ncid, varid, key, value, error)) return false;
  return true;
}

// Renames and describes the data variables and adds the scalar coordinates, in define mode.
bool DefineCf(const Api& nc, int ncid, const CfDescription& description, int& timeId, int& heightId,
              int& modelId, std::string& error) {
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
         !PutText(nc, ncid, varid, "coordinates",
                  description.times.empty() ? "time height" : "height", error)))
      return false;
  }
  if (!PutText(nc, ncid, NC_GLOBAL, "Conventions", "CF-1.8", error)) return false;
  if (!description.time_and_height) return true;
  const bool ellipsoid = description.height_ellipsoid;
  if (!description.times.empty()) {
    // The time coordinate of the dates' dimension, and each date's model beside it.
    int timeDim = 0;
    if (const int status = nc.nc_inq_dimid(ncid, "time", &timeDim); status != NC_NOERR) {
      error = std::string("its time dimension: ") + nc.nc_strerror(status);
      return false;
    }
    if (!DefineVariable(nc, ncid, "time", NC_DOUBLE, {timeDim},
                        {{"standard_name", "time"},
                         {"long_name", "time of the field"},
                         {"units", kCfTimeUnits},
                         {"calendar", "proleptic_gregorian"},
                         {"axis", "T"}},
                        timeId, error) ||
        !DefineVariable(nc, ncid, "model", NC_STRING, {timeDim},
                        {{"long_name", "field model of each time"}}, modelId, error))
      return false;
    return DefineScalar(nc, ncid, "height",
                        {{"standard_name", ellipsoid ? "height_above_reference_ellipsoid"
                                                     : "height_above_mean_sea_level"},
                         {"long_name", ellipsoid ? "height above the WGS 84 ellipsoid"
                                                 : "height above mean sea level (EGM96 geoid)"},
                         {"units", "m"},
                         {"positive", "up"}},
                        heightId, error);
  }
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

// The loaded library; only called on a file that was created, so once it loaded.
const Api& Nc() {
  std::string ignored;
  return *LoadApi(ignored);
}

bool Failed(const Api& nc, const std::string& what, int status, std::string& error) {
  error = what + ": " + nc.nc_strerror(status);
  return false;
}

// A write that failed: HDF5 reports only "HDF error", while the system's reason (a full disk)
// is still in errno, which was cleared before the call.
bool FailedWrite(const Api& nc, const std::string& what, int status, int cause,
                 std::string& error) {
  const bool system = status == NC_EHDFERR &&
                      (cause == ENOSPC || cause == EDQUOT || cause == EIO || cause == EFBIG);
  error = what + ": " + (system ? std::strerror(cause) : nc.nc_strerror(status));
  return false;
}

// The bytes of the small file GDAL wrote; false with a message.
bool ReadTemplate(const std::string& path, std::string& bytes, std::string& error) {
  // GDAL's structure of a raster of two rows and columns takes some tens of kilobytes.
  constexpr std::streamsize kLargest = 16 << 20;
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    error = "cannot read back the structure GDAL wrote";
    return false;
  }
  if (bytes.empty() || static_cast<std::streamsize>(bytes.size()) > kLargest) {
    error = "the structure GDAL wrote is " + std::to_string(bytes.size()) + " bytes long";
    return false;
  }
  return true;
}

// The values of the one-dimensional variable `name` of the open file ncid, at most two million.
bool ReadCoordinate(const Api& nc, int ncid, const char* name, std::vector<double>& values,
                    std::string& error) {
  int varid = 0, dimensions = 0, dimid = 0;
  std::size_t length = 0;
  char dimension[NC_MAX_NAME + 1] = {};
  if (nc.nc_inq_varid(ncid, name, &varid) != NC_NOERR ||
      nc.nc_inq_var(ncid, varid, nullptr, nullptr, &dimensions, nullptr, nullptr) != NC_NOERR ||
      dimensions != 1 ||
      nc.nc_inq_var(ncid, varid, nullptr, nullptr, nullptr, &dimid, nullptr) != NC_NOERR ||
      nc.nc_inq_dim(ncid, dimid, dimension, &length) != NC_NOERR || length < 2 ||
      length > (std::size_t{2} << 20)) {
    error =
        std::string("the structure GDAL wrote has no ") + name + " variable of two nodes or more";
    return false;
  }
  values.resize(length);
  if (const int status = nc.nc_get_var_double(ncid, varid, values.data()); status != NC_NOERR)
    return Failed(nc, std::string("cannot read the ") + name + " variable GDAL wrote", status,
                  error);
  return true;
}

// Whether two coordinates name one node: GDAL's sums are some ulps off the node, anything further
// is another grid.
bool SameNode(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

// The node coordinates of a one-dimensional variable of `length` values, the i-th of which is
// node(reversed ? length - 1 - i : i), written a chunk at a time.
bool WriteCoordinate(const Api& nc, int ncid, const char* name, int length,
                     const std::function<double(int)>& node, bool reversed, std::string& error) {
  int varid = 0;
  if (const int status = nc.nc_inq_varid(ncid, name, &varid); status != NC_NOERR)
    return Failed(nc, std::string("its ") + name + " variable", status, error);
  std::vector<double> values(
      std::min<std::size_t>(static_cast<std::size_t>(length), kCoordinateChunk));
  for (std::size_t first = 0; first < static_cast<std::size_t>(length); first += values.size()) {
    const std::size_t count = std::min(values.size(), static_cast<std::size_t>(length) - first);
    for (std::size_t i = 0; i < count; ++i) {
      const int index = static_cast<int>(first + i);
      values[i] = node(reversed ? length - 1 - index : index);
    }
    errno = 0;
    if (const int status = nc.nc_put_vara_double(ncid, varid, &first, &count, values.data());
        status != NC_NOERR)
      return FailedWrite(nc, std::string("cannot write its ") + name + " variable", status, errno,
                         error);
  }
  return true;
}

// The template's dimensions, variables and attributes in the file ncid being defined, of the
// grid's size; each data variable's id in data (in the description's order). The dimensions of
// a new file are numbered in order, so the template's ids name them in both.
bool CopyStructure(const Api& nc, int in, int out, const GridNodes& nodes,
                   const CfDescription& description, std::vector<int>& data, std::string& error) {
  int dimensions = 0, variables = 0, attributes = 0, unlimited = -1;
  if (const int status = nc.nc_inq(in, &dimensions, &variables, &attributes, &unlimited);
      status != NC_NOERR)
    return Failed(nc, "cannot read the structure GDAL wrote", status, error);
  if (unlimited != -1) {
    error = "the structure GDAL wrote has an unlimited dimension";
    return false;
  }
  int lonDim = -1, latDim = -1;
  std::vector<std::size_t> lengths;
  for (int d = 0; d < dimensions; ++d) {
    char name[NC_MAX_NAME + 1] = {};
    std::size_t length = 0;
    int id = 0;
    if (const int status = nc.nc_inq_dim(in, d, name, &length); status != NC_NOERR)
      return Failed(nc, "cannot read the dimensions GDAL wrote", status, error);
    const std::string dimension = name;
    if (dimension == "lon") {
      lonDim = d;
      length = static_cast<std::size_t>(nodes.columns);
    } else if (dimension == "lat") {
      latDim = d;
      length = static_cast<std::size_t>(nodes.rows);
    }
    if (const int status = nc.nc_def_dim(out, name, length, &id); status != NC_NOERR || id != d)
      return Failed(nc, "cannot define its " + dimension + " dimension", status, error);
    lengths.push_back(length);
  }
  if (lonDim < 0 || latDim < 0) {
    error = "the structure GDAL wrote has no lon and lat dimensions";
    return false;
  }
  // A grid on several dates: a time dimension of them, before the rows and columns of each data
  // variable.
  int timeDim = -1;
  if (!description.times.empty()) {
    if (const int status = nc.nc_def_dim(out, "time", description.times.size(), &timeDim);
        status != NC_NOERR)
      return Failed(nc, "cannot define its time dimension", status, error);
    lengths.push_back(description.times.size());
  }
  data.assign(description.variables.size(), -1);
  for (int v = 0; v < variables; ++v) {
    char name[NC_MAX_NAME + 1] = {};
    nc_type type = NC_NAT;
    int rank = 0, count = 0;
    int dims[NC_MAX_VAR_DIMS] = {};
    if (const int status = nc.nc_inq_var(in, v, name, &type, &rank, dims, &count);
        status != NC_NOERR)
      return Failed(nc, "cannot read the variables GDAL wrote", status, error);
    const auto band =
        std::find_if(description.variables.begin(), description.variables.end(),
                     [&](const CfVariable& variable) { return variable.gdal_name == name; });
    const bool isData = band != description.variables.end();
    if (isData && (rank != 2 || dims[0] != latDim || dims[1] != lonDim)) {
      error = std::string("the variable ") + name + " GDAL wrote is not one of (lat, lon)";
      return false;
    }
    if (isData && timeDim >= 0) {
      dims[2] = dims[1];
      dims[1] = dims[0];
      dims[0] = timeDim;
      rank = 3;
    }
    int id = 0;
    if (const int status = nc.nc_def_var(out, name, type, rank, dims, &id); status != NC_NOERR)
      return Failed(nc, std::string("cannot define its variable ") + name, status, error);
    int shuffle = 0, deflate = 0, level = 0;
    if (const int status = nc.nc_inq_var_deflate(in, v, &shuffle, &deflate, &level);
        status != NC_NOERR)
      return Failed(nc, std::string("cannot read how GDAL deflates ") + name, status, error);
    if (shuffle != 0 || deflate != 0) {
      if (const int status = nc.nc_def_var_deflate(out, id, shuffle, deflate, level);
          status != NC_NOERR)
        return Failed(nc, std::string("cannot deflate its variable ") + name, status, error);
    }
    int storage = 0;
    std::size_t chunks[NC_MAX_VAR_DIMS] = {};
    if (const int status = nc.nc_inq_var_chunking(in, v, &storage, chunks); status != NC_NOERR)
      return Failed(nc, std::string("cannot read how GDAL stores ") + name, status, error);
    if (storage == NC_CHUNKED && rank > 0) {
      // A data variable in chunks of one row and at most kChunkColumns columns, whole once its
      // nodes have come in; lon and lat in chunks of at most kCoordinateChunk values; any other
      // as GDAL chunks it.
      for (int i = 0; i < rank; ++i) {
        const std::size_t length = lengths[static_cast<std::size_t>(dims[i])];
        if (isData)
          chunks[i] = dims[i] == lonDim ? std::min(length, kChunkColumns) : 1;  // one row, date
        else if (rank == 1 && (dims[i] == lonDim || dims[i] == latDim))
          chunks[i] = std::min(length, kCoordinateChunk);
        else
          chunks[i] = std::clamp<std::size_t>(chunks[i], 1, length);
      }
      if (const int status = nc.nc_def_var_chunking(out, id, NC_CHUNKED, chunks);
          status != NC_NOERR)
        return Failed(nc, std::string("cannot chunk its variable ") + name, status, error);
    }
    int noFill = 0;
    if (const int status = nc.nc_inq_var_fill(in, v, &noFill, nullptr); status != NC_NOERR)
      return Failed(nc, std::string("cannot read the fill of ") + name, status, error);
    if (noFill != 0) {
      if (const int status = nc.nc_def_var_fill(out, id, 1, nullptr); status != NC_NOERR)
        return Failed(nc, std::string("cannot set the fill of ") + name, status, error);
    }
    for (int a = 0; a < count; ++a) {
      char attribute[NC_MAX_NAME + 1] = {};
      int status = nc.nc_inq_attname(in, v, a, attribute);
      if (status == NC_NOERR) status = nc.nc_copy_att(in, v, attribute, out, id);
      if (status != NC_NOERR)
        return Failed(nc, std::string("cannot copy the attributes of ") + name, status, error);
    }
    if (isData) {
      // The chunk under way, which a piece of a row ends in until the next piece fills it, and
      // a few more: a chunk whose nodes have all come in goes to the file at once, so that the
      // memory, and what closing a file has left to write, stays a few chunks.
      constexpr std::size_t kCacheBytes = 4 * kChunkColumns * sizeof(double);
      if (const int status = nc.nc_set_var_chunk_cache(out, id, kCacheBytes, 31, 1.0f);
          status != NC_NOERR)
        return Failed(nc, std::string("cannot set the chunk cache of ") + name, status, error);
      data[static_cast<std::size_t>(band - description.variables.begin())] = id;
    }
  }
  for (std::size_t b = 0; b < data.size(); ++b)
    if (data[b] < 0) {
      error = "the file has no " + description.variables[b].gdal_name + " variable";
      return false;
    }
  for (int a = 0; a < attributes; ++a) {
    char attribute[NC_MAX_NAME + 1] = {};
    int status = nc.nc_inq_attname(in, NC_GLOBAL, a, attribute);
    if (status == NC_NOERR) status = nc.nc_copy_att(in, NC_GLOBAL, attribute, out, NC_GLOBAL);
    if (status != NC_NOERR) return Failed(nc, "cannot copy the global attributes", status, error);
  }
  return true;
}

}  // namespace

GridFile::~GridFile() {
  Discard(-1);
}

bool GridFile::Create(const std::string& templatePath, const std::string& path,
                      const GridNodes& nodes, const CfDescription& description,
                      std::string& error) {
  Discard(-1);
  const Api* nc = LoadApi(error);
  if (nc == nullptr) return false;
  if (nodes.columns < 1 || nodes.rows < 1 || !nodes.longitude || !nodes.latitude) {
    error = "a grid's file needs at least one row and one column";
    return false;
  }
  std::string bytes;
  if (!ReadTemplate(templatePath, bytes, error)) return false;
  int in = -1;
  if (const int status =
          nc->nc_open_mem(templatePath.c_str(), NC_NOWRITE, bytes.size(), bytes.data(), &in);
      status != NC_NOERR)
    return Failed(*nc, "cannot read the structure GDAL wrote", status, error);
  // The order GDAL stores the rows and columns in, and a check that its georeferencing names the
  // grid's first nodes.
  std::vector<double> lon, lat;
  bool ok =
      ReadCoordinate(*nc, in, "lon", lon, error) && ReadCoordinate(*nc, in, "lat", lat, error);
  if (ok) {
    m_bottomUp = lat.front() < lat.back();
    const double north = m_bottomUp ? lat.back() : lat.front();
    if (!(lon.front() < lon.back()) || !SameNode(lon.front(), nodes.longitude(0)) ||
        !SameNode(north, nodes.latitude(0))) {
      error = "the lon and lat GDAL wrote do not start at the grid's first node";
      ok = false;
    }
  }
  if (ok) {
    if (const int status = nc->nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &m_ncid);
        status != NC_NOERR) {
      m_ncid = -1;
      ok = Failed(*nc, "cannot create it", status, error);
    }
  }
  m_rows = nodes.rows;
  ok = ok && CopyStructure(*nc, in, m_ncid, nodes, description, m_data, error);
  nc->nc_close(in);
  int timeId = 0, heightId = 0;
  m_model = -1;
  m_time = description.times.empty() ? -1 : 0;
  ok = ok && DefineCf(*nc, m_ncid, description, timeId, heightId, m_model, error);
  if (ok) {
    if (const int status = nc->nc_enddef(m_ncid); status != NC_NOERR)
      ok = Failed(*nc, "cannot define its variables", status, error);
  }
  if (description.time_and_height && description.times.empty())
    ok = ok && PutScalar(*nc, m_ncid, timeId, description.time_days, "time", error);
  if (description.time_and_height && !description.times.empty()) {
    const std::vector<double>& times = description.times;
    ok = ok && WriteCoordinate(
                   *nc, m_ncid, "time", static_cast<int>(times.size()),
                   [&times](int i) { return times[static_cast<std::size_t>(i)]; }, false, error);
  }
  if (description.time_and_height)
    ok = ok && PutScalar(*nc, m_ncid, heightId, description.height_m, "height", error);
  ok = ok && WriteCoordinate(*nc, m_ncid, "lon", nodes.columns, nodes.longitude, false, error) &&
       WriteCoordinate(*nc, m_ncid, "lat", nodes.rows, nodes.latitude, m_bottomUp, error);
  // A file that failed stays open for Discard, which can give its space back first.
  return ok;
}

bool GridFile::WriteWindow(int column, int row, int width, int height, const double* values,
                           std::string& error) {
  if (m_ncid < 0) {
    error = "the file is not open";
    return false;
  }
  if (width <= 0 || height <= 0) return true;
  const Api& nc = Nc();
  const std::size_t bands = m_data.size();
  const std::size_t nodes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  m_band.resize(nodes);
  // The window's rows from the file's first: from the south when it stores them so; in a file of
  // several dates, after the date's index.
  const std::size_t first = static_cast<std::size_t>(m_bottomUp ? m_rows - row - height : row);
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t columns = static_cast<std::size_t>(width);
  const bool dated = m_time >= 0;
  const std::size_t start[3] = {dated ? static_cast<std::size_t>(m_time) : first,
                                dated ? first : static_cast<std::size_t>(column),
                                static_cast<std::size_t>(column)};
  const std::size_t count[3] = {dated ? 1 : rows, dated ? rows : columns, columns};
  for (std::size_t b = 0; b < bands; ++b) {
    for (int r = 0; r < height; ++r) {
      const std::size_t to = static_cast<std::size_t>(m_bottomUp ? height - 1 - r : r) * width;
      const double* from = values + static_cast<std::size_t>(r) * width * bands + b;
      for (int c = 0; c < width; ++c) m_band[to + c] = from[static_cast<std::size_t>(c) * bands];
    }
    errno = 0;
    if (const int status = nc.nc_put_vara_double(m_ncid, m_data[b], start, count, m_band.data());
        status != NC_NOERR)
      return FailedWrite(nc, "cannot write the rows", status, errno, error);
  }
  return true;
}

bool GridFile::SetTime(int index, const std::string& model, std::string& error) {
  if (m_ncid < 0 || m_model < 0) {
    error = "the file has no dates";
    return false;
  }
  const Api& nc = Nc();
  m_time = index;
  const std::size_t at = static_cast<std::size_t>(index);
  const char* name = model.c_str();
  errno = 0;
  if (const int status = nc.nc_put_var1_string(m_ncid, m_model, &at, &name); status != NC_NOERR)
    return FailedWrite(nc, "cannot write its model variable", status, errno, error);
  return true;
}

bool GridFile::Close(std::string& error) {
  if (m_ncid < 0) return true;
  const Api& nc = Nc();
  // Everything goes to the file first, where a failure (a full disk) leaves it open for Discard;
  // closing then has nothing left to write.
  errno = 0;
  if (const int status = nc.nc_sync(m_ncid); status != NC_NOERR)
    return FailedWrite(nc, "cannot write it", status, errno, error);
  const int ncid = m_ncid;
  m_ncid = -1;
  m_data.clear();
  m_band = {};
  if (const int status = nc.nc_close(ncid); status != NC_NOERR)
    return Failed(nc, "cannot close it", status, error);
  return true;
}

void GridFile::Discard(int fd) {
  m_data.clear();
  m_band = {};
  if (m_ncid < 0) return;
  if (fd >= 0) {
    // A file that cannot be cut is closed as it is.
    [[maybe_unused]] const int cut = ::ftruncate(fd, 0);
  }
  const int ncid = m_ncid;
  m_ncid = -1;
  Nc().nc_close(ncid);
}

}  // namespace kelvor::cli::netcdf

#else  // !KELVOR_HAVE_NETCDF

namespace kelvor::cli::netcdf {

// Without the library a NetCDF file would keep GDAL's names, units and summed coordinates, and
// take a row of every variable at once: refused.
namespace {
bool NotBuilt(std::string& error) {
  error =
      "this build cannot write a NetCDF file's variables and coordinates: it was built without the "
      "netCDF library's header (Debian: apt-get install libnetcdf-dev, then build again)";
  return false;
}
}  // namespace

GridFile::~GridFile() = default;
bool GridFile::Create(const std::string&, const std::string&, const GridNodes&,
                      const CfDescription&, std::string& error) {
  return NotBuilt(error);
}
bool GridFile::WriteWindow(int, int, int, int, const double*, std::string& error) {
  return NotBuilt(error);
}
bool GridFile::SetTime(int, const std::string&, std::string& error) {
  return NotBuilt(error);
}
bool GridFile::Close(std::string&) {
  return true;
}
void GridFile::Discard(int) {}

}  // namespace kelvor::cli::netcdf

#endif  // KELVOR_HAVE_NETCDF
