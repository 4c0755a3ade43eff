// Contour lines as GeoPackage, KML, FlatGeobuf or Shapefile, written through GDAL/OGR with the
// features and properties of the GeoJSON contour file: one feature per contour value with the
// fields value (real), element, unit, model and date, its pieces (split at the antimeridian) as one
// LineString or a MultiLineString, on WGS 84 longitude and latitude (EPSG:4326), and the
// collection's source as metadata.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gis/bands.h"
#include "gis/gdal.h"
#include "gis/target.h"
#include "run/output_files.h"

namespace kelvor::cli {

enum class ContourFormat { kGeoJson, kGeoPackage, kKml, kKmz, kFlatGeobuf, kShapefile };

// The format a file name ends in: .geojson, .gpkg, .kml, .kmz, .fgb or .shp (any case); nullopt
// for another.
std::optional<ContourFormat> ContourFormatOfPath(std::string_view path);

// The format a file name ends in, or false with "cannot tell the format of lines.txt: name it
// .geojson, .gpkg, .kml, .kmz, .fgb or .shp".
bool ChooseContourFormat(const std::string& path, ContourFormat& format, std::string& error);

// Whether path can take contour lines of format before it is opened: GeoJSON goes anywhere, a
// GeoPackage or KML file GDAL writes needs a regular file (a FIFO is refused at once, not after
// a reader has opened it); a Shapefile also needs every one of its files to be new
// (ShapefileOutput::Accepts); false with the message otherwise.
bool ContourOutputAccepted(const std::string& path, ContourFormat format, std::string& error);

// The lines of one contour value: pieces of (longitude, latitude) positions in degrees, already
// split at the antimeridian. Pieces of fewer than two positions, and features without a piece,
// are left out.
struct ContourFeature {
  double value = 0;
  std::vector<gdal::LinePiece> pieces;
};

struct ContourCollectionInfo {
  std::string element;  // the element's key, "declination"
  std::string unit;     // "deg"
  double interval = 0;  // between contour values, in the unit
  Provenance provenance;
};

// The name of a contour line as a KML Placemark gives it, by its value and unit: "10° E" and
// "5° W" for the declination and grid variation (east positive), "Agonic line 0°" for
// the zero declination, "60°", "0.1°/yr", "22000 nT" or "-40 nT/yr" for other elements.
std::string ContourName(const std::string& element, const std::string& unit, double value);

// element, unit and interval, then the provenance (ProvenanceItems).
MetadataItems ContourMetadata(const ContourCollectionInfo& info);

// Writes the features, in the order given, as a GeoPackage or KML file into an open output
// (`path` as the user gave it, for messages): a GeoPackage holds one layer "contours" with the
// metadata as the layer's (GDAL writes it into gpkg_metadata, referenced to the table) and a title
// and the metadata as text in the table's gpkg_contents row (identifier, description); a KML
// file's Document is named after the element ("Kelvor contour lines: declination") and described
// by the metadata, one "key: value" a line, and holds a Folder named after the element and date
// ("declination 2026-01-15") of Placemarks named by ContourName, with the fields as ExtendedData
// and a LineStyle each: the zero line green (#006E00) and 3 pixels wide, the others gray, 1 wide. A
// GeoPackage layer is of MultiLineStrings (each feature one) when any feature has several pieces,
// of LineStrings otherwise, as its format asks. Loads GDAL. The caller commits the output, or
// discards it when this returns false with one line in error ("cannot write lines.gpkg: ...").
bool WriteContours(OutputFile& file, const std::string& path, ContourFormat format,
                   const std::vector<ContourFeature>& features, const ContourCollectionInfo& info,
                   std::string& error);

// The filled band between two consecutive levels: the values in [lower, upper) of the element,
// as polygons with their holes.
struct BandFeature {
  double lower = 0;
  double upper = 0;
  std::vector<gdal::Polygon> polygons;
};

// The bands of a band raster, one feature for each band that has pixels, ascending, each of the
// polygons GDAL's polygonize makes of its pixels (see gdal::Polygonize). edges are the raster's.
// Loads GDAL; false with "cannot write lines.gpkg: ..." when it fails.
bool BandFeatures(const BandRaster& raster, const std::vector<double>& edges,
                  const std::string& path, std::vector<BandFeature>& features, std::string& error);

// Writes the bands as contour files write lines (WriteContours), in any format (GeoJSON too,
// through GDAL): one MultiPolygon feature per band with the fields lower and upper (Real, in the
// element's unit), element, unit, model and date; a GeoPackage layer "bands" with the metadata,
// a KML Placemark named by its range ("5 to 10 deg"). The caller commits the output.
bool WriteBands(OutputFile& file, const std::string& path, ContourFormat format,
                const std::vector<BandFeature>& features, const ContourCollectionInfo& info,
                std::string& error);

// The files of one Shapefile (.shp, .shx, .dbf, .prj, .cpg), which GDAL writes into a directory
// of this process's own (mkdtemp, mode 0700) beside the target and which Commit moves into place
// together. Each is moved under a name that must not exist yet (renameat2 with
// RENAME_NOREPLACE), so that a Shapefile is never a mix of the files of two runs: when one of
// the names exists, or a move fails, the files already moved are removed again and nothing is
// left. What is not committed is removed on destruction; a second stop signal removes the files.
class ShapefileOutput {
 public:
  ShapefileOutput() = default;
  ShapefileOutput(const ShapefileOutput&) = delete;
  ShapefileOutput& operator=(const ShapefileOutput&) = delete;
  ~ShapefileOutput();

  // The names of a Shapefile's files for the .shp file at path (as the user gave it): the .shp
  // itself, then "lines.shx", "lines.dbf", "lines.prj" and "lines.cpg" beside it.
  // Companions (FILE.qml) come after them, as extras names them ("qml").
  static std::vector<std::string> FileNames(const std::string& path,
                                            const std::vector<std::string>& extras = {});
  // Whether path can take a Shapefile: a regular file's name (not standard output, a pipe or a
  // device) none of whose files exists; false with "cannot write lines.shp: lines.dbf exists
  // (a Shapefile is written only where none of its files exists)" otherwise.
  static bool Accepts(const std::string& path, std::string& error,
                      const std::vector<std::string>& extras = {});

  // Makes the private directory, for the Shapefile's files and the companions of extras (which
  // must not exist either); false with one line in error.
  bool Open(const std::string& path, std::string& error,
            const std::vector<std::string>& extras = {});
  // Writes a companion file of the extension extras named, moved into place with the others.
  bool WriteCompanion(const std::string& extension, const std::string& text, std::string& error);
  // Where GDAL writes the .shp file: in the private directory, named as the target (the layer
  // takes its name from the file).
  const std::string& ShpPath() const { return m_shp; }
  // Moves every file into place, the .shp last; false with one line in error, and nothing left,
  // when a name exists, a move fails or a stop signal has arrived.
  bool Commit(std::string& error);
  // Removes the private directory and everything in it.
  void Discard();

 private:
  std::string m_path;       // as given
  std::string m_directory;  // the private directory, or empty
  std::string m_shp;        // m_directory/<name>.shp
  std::vector<std::string> m_extras;
  std::vector<int> m_slots;
};

// Writes the features as a Shapefile into an open ShapefileOutput: a layer of (Multi)LineStrings
// with the fields value (Real), element, unit, model and date (names of at most 10 characters, as
// dBASE holds them), UTF-8 (.cpg) on WGS 84 (.prj). The caller commits the output; false with
// "cannot write lines.shp: ..." otherwise.
bool WriteContourShapefile(ShapefileOutput& output, const std::string& path,
                           const std::vector<ContourFeature>& features,
                           const ContourCollectionInfo& info, std::string& error);
// The bands as a Shapefile of MultiPolygons with the fields of WriteBands.
bool WriteBandShapefile(ShapefileOutput& output, const std::string& path,
                        const std::vector<BandFeature>& features, const ContourCollectionInfo& info,
                        std::string& error);

}  // namespace kelvor::cli
