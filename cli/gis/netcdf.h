// The netCDF library's C API for what GDAL's netCDF driver cannot be told: the values of a
// file's coordinate variables, the variables' names and units, and the scalar time and height
// coordinates that make the file follow the CF conventions 1.8. GDAL computes lon and lat from the
// georeferencing by summing its steps, which puts a node an ulp or more off the decimal it names
// (44.99999999999999 for 45, where xarray's ds.sel(lat=45) then finds nothing). The library is the
// one GDAL's driver uses; like GDAL it is loaded the first time it is needed.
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

// A data variable as GDAL named it ("Band1") and as the file names it.
struct CfVariable {
  std::string gdal_name;  // "Band1"
  std::string name;       // "declination"
  std::string units;      // UDUNITS: "degree", "nT/year"
  std::string long_name;  // "Declination"
};

// What a grid's file says beyond GDAL's structure.
struct CfDescription {
  std::vector<CfVariable> variables;
  // Whether the file gets the scalar time and height coordinates below.
  bool time_and_height = false;
  // The grid's date as CF time: days since 1900-01-01 00:00:00 on the proleptic Gregorian
  // calendar.
  double time_days = 0;
  double height_m = 0;            // the grid's height, metres
  bool height_ellipsoid = false;  // above the WGS 84 ellipsoid; else above mean sea level
};

// The CF units of a time_days value.
inline constexpr const char* kCfTimeUnits = "days since 1900-01-01 00:00:00";

// Sets the node coordinates as SetCoordinateVariables does (none given: GDAL's stay) and, in the
// same opening, renames each variable, sets its units, long_name, grid_mapping (GDAL's crs
// variable) and, with time_and_height, coordinates ("time height") naming the scalar time and
// height coordinates it adds, and marks the file CF-1.8. False with a message when the file lacks a
// variable GDAL writes or a name is taken.
bool DescribeCfFile(const std::string& path, const std::vector<double>& longitudes,
                    const std::vector<double>& latitudes, const CfDescription& description,
                    std::string& error);

}  // namespace kelvor::cli::netcdf
