// Grids as rasters that GIS software opens directly: GeoTIFF, and NetCDF following the CF
// conventions 1.8. One Float64 (or Float32) band (a NetCDF variable named by the element's key)
// per field element, nodes at pixel centres on WGS 84 longitude and latitude (EPSG:4326), point
// samples (a GeoTIFF's PixelIsPoint), NaN where a node has no value, the element's UDUNITS unit
// and label per band and the provenance as metadata; a NetCDF file has the grid's date and
// height as scalar time and height coordinates.
//
// Rows arrive from north to south in blocks as they are computed and go to the file at once;
// the grid is never held whole, nor (for NetCDF, or a tiled GeoTIFF) a whole row. The file is
// written under a temporary name beside the target and renamed over it by Commit, so that it
// appears whole or not at all.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/library.h"
#include "geomag/elements.h"
#include "geomag/grid_axes.h"
#include "gis/gdal.h"
#include "gis/netcdf.h"
#include "gis/target.h"
#include "run/output_files.h"

namespace kelvor::cli {

enum class RasterFormat { kGeoTiff, kNetCdf };

// The bands' type: Float64 keeps every value to the last bit; Float32 halves the file, each
// value the float nearest the double.
enum class RasterType { kFloat64, kFloat32 };
// "float32" or "float64" (any case); nullopt otherwise.
std::optional<RasterType> RasterTypeNamed(std::string_view name);

// "GeoTIFF", "NetCDF".
std::string_view RasterFormatLabel(RasterFormat format);
// The format a file name ends in: .tif or .tiff, .nc (any case); nullopt for another.
std::optional<RasterFormat> RasterFormatOfPath(std::string_view path);
// The format named on the command line: "geotiff" or "netcdf" (any case); nullopt otherwise.
std::optional<RasterFormat> RasterFormatNamed(std::string_view name);

// The format of a raster output from its name on the command line (empty when none was given)
// and its file name: a named format must not contradict the file's extension, and without a
// name the extension decides. False with one line in error otherwise ("cannot tell the raster
// format of g.dat: name it .tif, .tiff or .nc, or give --format geotiff|netcdf").
bool ChooseRasterFormat(const std::string& path, std::string_view name, RasterFormat& format,
                        std::string& error);

// The value of a node that has none (outside the model, or not computed): every band's no-data
// value.
inline constexpr double kRasterNoData = std::numeric_limits<double>::quiet_NaN();

struct RasterBand {
  std::string name;       // the element's key, "declination": the band's description
  std::string long_name;  // "Declination"
  std::string unit;       // UDUNITS: "degree", "nT", "degree/year", "nT/year"
};
RasterBand BandOf(const ElementInfo& element);
// An element's unit as UDUNITS (and so CF readers) spell it: "deg" is "degree", "/yr" "/year".
std::string UdunitsUnit(std::string_view unit);

// The tiles of a raster written tile by tile, or none (rows == 0) for one written in strips of
// whole rows.
struct RasterTiles {
  int rows = 0;
  int columns = 0;
};

// A GeoTIFF whose row holds more than 8 MB of values (a million columns of one band) is tiled,
// 16 rows by 4096 columns, so that no more than a tile's rows need be held; any other raster has
// none. A NetCDF file takes its nodes in rows or pieces of rows, in chunks of one row and at most
// 4096 columns, so that no more than a piece need be held however long its rows.
RasterTiles RasterTilesOf(RasterFormat format, int columns, std::size_t bands);

struct RasterLayout {
  RasterTiles tiles;  // none: strips of whole rows
  int columns = 0;
  int rows = 0;
  double west = 0;      // longitude of the first column's nodes, degrees
  double north = 0;     // latitude of the first row's nodes, degrees
  double lon_step = 0;  // degrees between columns, > 0 (eastwards)
  double lat_step = 0;  // degrees between rows, > 0 (southwards)
  // The first cell's north-west corner, half a step beyond the first node (the origin of the
  // georeferencing), degrees; NaN: computed from west, north and the steps.
  double west_corner = std::numeric_limits<double>::quiet_NaN();
  double north_corner = std::numeric_limits<double>::quiet_NaN();
  // The grid whose nodes' longitudes and latitudes a NetCDF file's lon and lat variables get,
  // each computed as the grid computes it (GDAL would sum its steps); none: west and north plus
  // whole steps.
  std::optional<GridAxes> axes;
  std::vector<RasterBand> bands;
  RasterType type = RasterType::kFloat64;
  MetadataItems metadata;  // the dataset's (ProvenanceItems, say)
  // The grid's date and height, a NetCDF file's time and height coordinates (the date, when
  // given, else the decimal year); none: the file gets neither.
  std::optional<Provenance> provenance;
  // GeoTIFF: how many threads of GDAL's deflate its strips or tiles while the nodes are written
  // (the same bytes as one); 0 or 1: the writing thread alone.
  unsigned deflate_threads = 0;
  // GeoTIFF: a Cloud-Optimized GeoTIFF (tiles of 512 nodes, overviews, DEFLATE with the
  // floating-point predictor), made from the raster once its nodes are all written.
  bool cog = false;
  // The coordinate reference system of the nodes: EPSG:4326 (longitude and latitude, degrees),
  // or a projected one whose nodes and steps above are eastings and northings in metres.
  int epsg = 4326;
  // A grid on several dates (grid --from --to --date-step): the dates in order, each written
  // whole (BeginDate) before the next. A GeoTIFF has one band per date and element, date-major
  // (band d * bands.size() + b + 1 is element b on date d), each described "declination
  // 2026-01-01" with the date, decimal year and model as its metadata; a NetCDF file has a time
  // dimension of these dates and each element as a variable of (time, lat, lon), with a model
  // variable of the time naming each date's model. Empty: a grid of one date, as above.
  std::vector<std::string> dates;
};

// The most bands a GeoTIFF has (TIFF counts a pixel's samples in 16 bits).
inline constexpr std::size_t kMaxGeoTiffBands = 65535;

// Days since 1900-01-01 00:00:00 on the proleptic Gregorian calendar (CF time) of a grid's date
// ("2026-03-01"), or, without one, of its decimal year (a year's fraction of that year's days).
double CfTimeDays(const Provenance& provenance);

// The raster of a grid's nodes: its size, first node and steps (bands and metadata are left to
// fill in).
RasterLayout RasterLayoutOf(const GridAxes& axes);

// The raster kelvor-cli grid writes for a grid computed with provenance's model, date and height:
// RasterLayoutOf(axes), one band per element in their order (BandOf), the tiles RasterTilesOf
// gives the format, the provenance as the dataset's metadata (ProvenanceItems) and the band
// type: a grid of one date on EPSG:4326, in plain strips or tiles (a Cloud-Optimized file, another
// CRS and a series of dates are set on it by kelvor-cli grid). Every program that writes a grid's
// raster starts from it, so that the same grid makes the same file.
RasterLayout GridRasterLayout(const GridAxes& axes, RasterFormat format,
                              const std::vector<const ElementInfo*>& elements,
                              const Provenance& provenance, RasterType type);

class RasterWriter {
 public:
  RasterWriter() = default;
  RasterWriter(const RasterWriter&) = delete;
  RasterWriter& operator=(const RasterWriter&) = delete;
  ~RasterWriter() { Discard(); }

  // Checks the layout, opens path (a regular file, new or replaced) and creates the raster under
  // its temporary name; false with one line in error ("cannot write out/g.tif: ...") otherwise,
  // and nothing left behind. Loads GDAL.
  bool Open(const std::string& path, RasterFormat format, const RasterLayout& layout,
            std::string& error);
  // The next rowCount whole rows, from firstRow on, node by node: band b of row r (counted from
  // firstRow) and column c is values[(r * columns + c) * bands + b]; kRasterNoData (NaN) where a
  // node has no value. The nodes come in order: rows north to south, columns west to east.
  bool WriteRows(int firstRow, int rowCount, const double* values, std::string& error);
  // The next `count` nodes of one row, from column firstColumn on (a piece of a long row, as
  // ComputeGrid hands them out), laid out as in WriteRows: band b of the i-th node is
  // values[i * bands + b]. A tiled raster takes its nodes tile by tile instead (as ComputeGrid
  // hands them out with GridOptions::tile_rows and tile_columns), in pieces of one tile's row.
  bool WritePiece(int row, int firstColumn, int count, const double* values, std::string& error);
  // A grid on several dates (RasterLayout::dates): the rows that follow are those of date `index`
  // (0, 1, ... in order, each after the previous date's last row), computed with provenance's
  // model and decimal year, which the file records for that date.
  bool BeginDate(int index, const Provenance& provenance, std::string& error);
  // Once every row is written: closes the raster and renames it over the target.
  bool Commit(std::string& error);
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

 private:
  bool Describe(RasterFormat format, const RasterLayout& layout, std::string& error);
  bool Fail(std::string& error);
  // Replaces the GeoTIFF GDAL closed with a Cloud-Optimized copy of it.
  bool MakeCog(std::string& error);

  bool Write(int row, int column, int width, int height, const double* values, std::string& error);
  bool WriteTilePiece(int row, int column, int count, const double* values, std::string& error);

  OutputFile m_file;
  GdalTarget m_target;  // after m_file: removed before it
  gdal::Dataset m_dataset;
  std::string m_path;
  // A NetCDF file, made from the structure GDAL wrote and written through the netCDF library.
  netcdf::GridFile m_netcdf;  // after m_file: closed before it is removed
  bool m_isNetCdf = false;
  int m_columns = 0;
  int m_rows = 0;
  int m_blockRows = 1;  // rows of each block GDAL writes (a GeoTIFF strip)
  RasterTiles m_tiles;
  std::vector<double> m_tile;  // the nodes of the tile under way, node by node
  int m_bands = 0;             // the values of each node written: the elements of one date
  int m_firstBand = 1;         // the raster's band of the first of them
  int m_dates = 0;             // RasterLayout::dates, or 0 for a grid of one date
  int m_date = -1;             // the date under way
  bool m_cog = false;
  unsigned m_deflateThreads = 0;
  // The next node to write.
  int m_nextRow = 0;
  int m_nextColumn = 0;
};

}  // namespace kelvor::cli
