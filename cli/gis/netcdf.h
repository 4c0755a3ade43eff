// A grid's NetCDF file, written through the netCDF library's C API from the structure GDAL's
// netCDF driver gives it. GDAL 3.6 chunks and writes each variable one whole row at a time, so a
// row of 36 million nodes took its block, its chunk and their compression at once (about 930 MB);
// and it computes lon and lat from the georeferencing by summing its steps, which puts a node an
// ulp or more off the decimal it names (44.99999999999999 for 45, where xarray's ds.sel(lat=45)
// then finds nothing). Here GDAL writes a small file with the grid's bands, georeferencing and
// metadata, and the grid's file is made from it: every dimension, variable and attribute in the
// same order and of the same type, deflated as GDAL deflates, the data variables chunked in
// pieces of one row of at most 4096 nodes and written as their nodes come in, lon and lat holding
// the nodes' own coordinates. The library is the one GDAL's driver uses; like GDAL it is loaded
// the first time it is needed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kelvor::cli::netcdf {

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
  // A grid on several dates: the dates as CF time (days since 1900-01-01), in order. The file then
  // has a time dimension of them, a time coordinate variable of it (instead of the scalar one),
  // each data variable of (time, lat, lon) and a string variable model(time) that SetTime fills
  // in. Empty: one date, time_days.
  std::vector<double> times;
};

// The CF units of a time_days value.
inline constexpr const char* kCfTimeUnits = "days since 1900-01-01 00:00:00";

// The nodes a data variable's chunk holds: one row of at most this many columns, so that a chunk
// is whole as soon as its nodes have come in, however long the rows.
inline constexpr std::size_t kChunkColumns = 4096;
// The values of a chunk of lon or lat: a coordinate variable of up to this many nodes is one
// chunk, as GDAL makes it; a longer one is written in pieces of this many.
inline constexpr std::size_t kCoordinateChunk = std::size_t{1} << 16;

// The grid's nodes: its size, and the coordinate of each column (west to east) and row (north to
// south), degrees.
struct GridNodes {
  int columns = 0;
  int rows = 0;
  std::function<double(int column)> longitude;
  std::function<double(int row)> latitude;
};

// One grid's file being written; closed by Close, or by Discard or on destruction (what it held
// then is not a whole file).
class GridFile {
 public:
  GridFile() = default;
  GridFile(const GridFile&) = delete;
  GridFile& operator=(const GridFile&) = delete;
  ~GridFile();

  // Reads the file GDAL closed at templatePath (a raster of at least two rows and two columns,
  // whose data variables are description's) and creates path (which may be templatePath: it is
  // read first) as the grid's file: the template's dimensions lon and lat of the grid's size, its
  // variables and attributes in order, each variable's deflation; each data variable renamed and
  // given its units, long_name, grid_mapping (GDAL's crs variable) and, with time_and_height,
  // coordinates ("time height") naming the scalar time and height coordinates added after the
  // others; the file marked CF-1.8; lon and lat set to the nodes. False with a message when the
  // library cannot be loaded, the template lacks what GDAL writes or names its rows otherwise than
  // the grid, a name is taken, or the file cannot be written (a file created stays open then,
  // for Discard).
  bool Create(const std::string& templatePath, const std::string& path, const GridNodes& nodes,
              const CfDescription& description, std::string& error);

  // The window of `width` columns from `column` and `height` rows from `row` (rows counted from
  // the north), every data variable, node by node: variable b of the node at row r and column c
  // of the window is values[(r * width + c) * variables + b]. The nodes are converted to the
  // variables' type (a float32 variable gets the float nearest each).
  bool WriteWindow(int column, int row, int width, int height, const double* values,
                   std::string& error);
  // A file of several dates: the windows that follow are those of date `index` (from 0), whose
  // grid was computed with the model named `model`.
  bool SetTime(int index, const std::string& model, std::string& error);

  // Writes what the library still holds and closes the file; false with a message, and the
  // file then still open, for Discard.
  bool Close(std::string& error);
  // Closes a file that is given up. fd, when not -1, is the file's own descriptor: its length is
  // cut to nothing first, so that the library finds room to close it even on a full disk (HDF5
  // would otherwise keep it open, and fail again and crash when the process exits).
  void Discard(int fd);

 private:
  int m_ncid = -1;
  int m_rows = 0;
  int m_time = -1;             // the date windows go to, or -1 in a file of one date
  int m_model = -1;            // the model(time) variable, in a file of several dates
  bool m_bottomUp = true;      // the file's first row is the grid's last (GDAL's order)
  std::vector<int> m_data;     // the data variables' ids, in the order of the description
  std::vector<double> m_band;  // one variable's values of the window under way
};

}  // namespace kelvor::cli::netcdf
