// The netCDF library's C API for what GDAL's netCDF driver cannot be told: the values of a
// file's coordinate variables. GDAL computes lon and lat from the georeferencing by summing its
// steps, which puts a node an ulp or more off the decimal it names (44.99999999999999 for 45,
// where xarray's ds.sel(lat=45) then finds nothing). The library is the one GDAL's driver uses;
// like GDAL it is loaded the first time it is needed.
#pragma once

#include <string>
#include <vector>

namespace kelvor::cli::netcdf {

// Replaces the values of the one-dimensional variables lon and lat of the closed NetCDF file at
// path with the nodes' longitudes (west to east) and latitudes (north to south), each in the
// variable's own order (GDAL stores the rows from south to north). False with a message when the
// library cannot be loaded, the file has no such variables of these sizes, or they hold other
// nodes (a value more than a billionth off).
bool SetCoordinateVariables(const std::string& path, const std::vector<double>& longitudes,
                            const std::vector<double>& latitudes, std::string& error);

}  // namespace kelvor::cli::netcdf
