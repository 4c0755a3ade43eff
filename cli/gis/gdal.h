// The part of GDAL's C API that kelvor-cli writes rasters and vector files with, loaded from
// GDAL's shared library the first time such a file is written (as GMT is for maps): linked in,
// GDAL and the libraries it depends on would be loaded at every start of kelvor-cli.
//
// Nothing here names a GDAL type, so that the writers above it build without GDAL's headers; a
// build without them (or a machine without the library) says which formats it cannot write.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvor::cli::gdal {

// The formats that need GDAL, for the messages that say they are missing.
inline constexpr const char* kFormats = "GeoTIFF, NetCDF, GeoPackage or KML";

// Whether this build can load GDAL at all (it was built with GDAL's headers).
bool Built();

// Loads GDAL's library once per process and registers its drivers; false with the reason
// ("this build cannot write GeoTIFF, NetCDF, GeoPackage or KML: ...") when it cannot.
bool Load(std::string& error);

enum class FieldKind { kReal, kString };
struct Field {
  std::string name;
  FieldKind kind = FieldKind::kReal;
};
using FieldValue = std::variant<double, std::string>;
// A line as (longitude, latitude) positions, degrees.
using LinePiece = std::vector<std::pair<double, double>>;

// A raster band's type.
enum class BandType { kFloat64, kFloat32 };

// One GDAL dataset being written: a raster of Float64 (or Float32) bands, or a vector dataset with
// one layer of lines. Every call returns false with GDAL's message in error when it fails; the
// dataset is closed by Close or on destruction.
class Dataset {
 public:
  Dataset() = default;
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;
  ~Dataset();

  // driver: GDAL's short name ("GTiff", "netCDF", "GPKG", "LIBKML"); bands 0 for a vector
  // dataset; options "NAME=VALUE". The file at path must not exist (some drivers refuse one).
  // Values are always handed over as doubles; Float32 bands store the float nearest each.
  bool Create(const char* driver, const std::string& path, int columns, int rows, int bands,
              const std::vector<std::string>& options, std::string& error,
              BandType type = BandType::kFloat64);

  // ---- raster ----
  // GDAL's affine transform: x = t[0] + column * t[1] + row * t[2], y = t[3] + column * t[4] +
  // row * t[5], at a pixel's corner.
  bool SetGeoTransform(const std::array<double, 6>& transform, std::string& error);
  // Longitude and latitude on WGS 84 (EPSG:4326).
  bool SetWgs84(std::string& error);
  // The EPSG coordinate reference system `code` (a projected one: easting as x, northing as y).
  bool SetEpsg(int code, std::string& error);
  // A metadata item of the dataset (band 0) or of a band (1...).
  bool SetMetadataItem(int band, const std::string& key, const std::string& value,
                       std::string& error);
  bool SetBand(int band, const std::string& description, const std::string& unit, double noData,
               std::string& error);
  // The window of `width` columns from `column` and `height` rows from `row`, every band (or the
  // bandCount bands from firstBand on), node by node: the value of the window's band b at row r
  // and column c (counted from the window's corner) is values[(r * width + c) * bands + b].
  bool WriteWindow(int column, int row, int width, int height, const double* values,
                   std::string& error, int firstBand = 1, int bandCount = 0);
  // The rows of each block GDAL compresses and writes as one (a GeoTIFF strip, a NetCDF row).
  int BlockRows() const;
  // Compresses and writes the blocks GDAL holds for every band, so that rows written leave
  // memory at once and closing the file has only the last block left to write.
  bool FlushBlocks(std::string& error);

  // ---- vector ----
  // A layer of LineStrings (multi: MultiLineStrings) in longitude and latitude on WGS 84;
  // options "NAME=VALUE" are the driver's layer creation options (LIBKML's "FOLDER=YES").
  bool CreateLineLayer(const std::string& name, bool multi, const std::vector<Field>& fields,
                       const std::vector<std::string>& options, std::string& error);
  bool SetLayerMetadataItem(const std::string& key, const std::string& value, std::string& error);
  // A feature with the layer's fields in order; one piece is a LineString unless multi. style,
  // when not empty, is an OGR style string ("PEN(c:#006E00,w:3px)"), which the KML driver
  // writes as the Placemark's Style.
  bool AddLineFeature(const std::vector<FieldValue>& values, const std::vector<LinePiece>& pieces,
                      bool multi, const std::string& style, std::string& error);

  // Writes what GDAL holds and closes the file.
  bool Close(std::string& error);

 private:
  void* m_dataset = nullptr;
  void* m_layer = nullptr;
  int m_bands = 0;
};

// Writes target (a new file) as a copy of the raster at source through the driver's CreateCopy
// ("COG": a Cloud-Optimized GeoTIFF, its overviews made from source); options "NAME=VALUE" are
// the driver's creation options.
bool CopyAs(const char* driver, const std::string& source, const std::string& target,
            const std::vector<std::string>& options, std::string& error);

}  // namespace kelvor::cli::gdal
