// Contour lines as GeoPackage or KML, written through GDAL/OGR with the features and properties
// of the GeoJSON contour file: one feature per contour value with the fields value (real),
// element, unit, model and date, its pieces (split at the antimeridian) as one LineString or a
// MultiLineString, on WGS 84 longitude and latitude (EPSG:4326), and the collection's source as
// metadata.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gis/gdal.h"
#include "gis/target.h"
#include "run/output_files.h"

namespace kelvor::cli {

enum class ContourFormat { kGeoJson, kGeoPackage, kKml, kKmz, kFlatGeobuf };

// The format a file name ends in: .geojson, .gpkg, .kml, .kmz or .fgb (any case); nullopt for
// another.
std::optional<ContourFormat> ContourFormatOfPath(std::string_view path);

// The format a file name ends in, or false with "cannot tell the format of lines.shp: name it
// .geojson, .gpkg, .kml, .kmz or .fgb".
bool ChooseContourFormat(const std::string& path, ContourFormat& format, std::string& error);

// Whether path can take contour lines of format before it is opened: GeoJSON goes anywhere, a
// GeoPackage or KML file GDAL writes needs a regular file (a FIFO is refused at once, not after
// a reader has opened it); false with the message otherwise.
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

}  // namespace kelvor::cli
