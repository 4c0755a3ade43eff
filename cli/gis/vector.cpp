#include "gis/vector.h"

#include <algorithm>
#include <cmath>

#include "core/library.h"
#include "text/text.h"

namespace kelvor::cli {

namespace {

bool IsKml(ContourFormat format) {
  return format == ContourFormat::kKml || format == ContourFormat::kKmz;
}

// The pieces a feature is written with: those of two positions or more.
std::vector<gdal::LinePiece> DrawnPieces(const ContourFeature& feature) {
  std::vector<gdal::LinePiece> pieces;
  for (const auto& piece : feature.pieces)
    if (piece.size() >= 2) pieces.push_back(piece);
  return pieces;
}

// The KML Document's description: the metadata, one "key: value" a line.
std::string Description(const MetadataItems& items) {
  std::string text;
  for (const auto& [key, value] : items) text += key + ": " + value + "\n";
  return text;
}

// The date the lines are for: "2026-01-15", or the decimal year ("2026.5") when one was given.
std::string DateOf(const Provenance& provenance) {
  return provenance.date.empty() ? Shortest(provenance.decimal_year) : provenance.date;
}

// The one-line title of the collection: "Kelvor contour lines: declination, 2026-01-15".
std::string Title(const ContourCollectionInfo& info) {
  return "Kelvor contour lines: " + info.element + ", " + DateOf(info.provenance);
}

bool CreateDataset(gdal::Dataset& dataset, ContourFormat format, const std::string& target,
                   const ContourCollectionInfo& info, std::string& error) {
  if (format == ContourFormat::kGeoPackage)
    return dataset.Create("GPKG", target, 0, 0, 0, {}, error);
  if (format == ContourFormat::kFlatGeobuf)
    return dataset.Create("FlatGeobuf", target, 0, 0, 0, {}, error);
  // KML, or KML zipped as KMZ (the driver zips when the name ends in .kmz).
  return dataset.Create("LIBKML", target, 0, 0, 0,
                        {"NAME=Kelvor contour lines: " + info.element,
                         "DESCRIPTION=" + Description(ContourMetadata(info))},
                        error);
}

// The zero line's colour, as the chart draws it (0/110/0), and the other lines' (gray20).
constexpr const char* kZeroStyle = "PEN(c:#006E00,w:3px)";
constexpr const char* kLineStyle = "PEN(c:#333333,w:1px)";

// The KML fields: Name first, which the driver writes as each Placemark's name, then the fields
// every contour file has.
std::vector<gdal::Field> Fields(ContourFormat format) {
  std::vector<gdal::Field> fields = {{"value", gdal::FieldKind::kReal},
                                     {"element", gdal::FieldKind::kString},
                                     {"unit", gdal::FieldKind::kString},
                                     {"model", gdal::FieldKind::kString},
                                     {"date", gdal::FieldKind::kString}};
  if (IsKml(format)) fields.insert(fields.begin(), {"Name", gdal::FieldKind::kString});
  return fields;
}

bool WriteFeatures(gdal::Dataset& dataset, ContourFormat format,
                   const std::vector<ContourFeature>& features, const ContourCollectionInfo& info,
                   std::string& error) {
  const bool kml = IsKml(format);
  const bool multi = !kml && std::any_of(features.begin(), features.end(), [](const auto& feature) {
    return DrawnPieces(feature).size() > 1;
  });
  // In KML the layer is a Folder named after the element and the date; a GeoPackage and a
  // FlatGeobuf file keep the layer name "contours" their readers look for.
  const std::string layer = kml ? info.element + " " + DateOf(info.provenance) : "contours";
  if (!dataset.CreateLineLayer(
          layer, multi, Fields(format),
          kml ? std::vector<std::string>{"FOLDER=YES"} : std::vector<std::string>{}, error))
    return false;
  if (format == ContourFormat::kGeoPackage) {
    // GDAL writes a layer's metadata into gpkg_metadata (one GDAL metadata record referenced to
    // the table in gpkg_metadata_reference), and IDENTIFIER and DESCRIPTION into the table's
    // row of gpkg_contents, which GIS programs show as the layer's title and abstract.
    for (const auto& [key, value] : ContourMetadata(info))
      if (!dataset.SetLayerMetadataItem(key, value, error)) return false;
    if (!dataset.SetLayerMetadataItem("IDENTIFIER", Title(info), error) ||
        !dataset.SetLayerMetadataItem("DESCRIPTION", Description(ContourMetadata(info)), error))
      return false;
  }
  const std::string date = DateOf(info.provenance);
  for (const auto& feature : features) {
    const std::vector<gdal::LinePiece> pieces = DrawnPieces(feature);
    if (pieces.empty()) continue;
    std::vector<gdal::FieldValue> values = {feature.value, info.element, info.unit,
                                            info.provenance.model.name, date};
    if (kml) values.insert(values.begin(), ContourName(info.element, info.unit, feature.value));
    const std::string style = !kml ? "" : feature.value == 0 ? kZeroStyle : kLineStyle;
    if (!dataset.AddLineFeature(values, pieces, multi, style, error)) return false;
  }
  return true;
}

}  // namespace

std::optional<ContourFormat> ContourFormatOfPath(std::string_view path) {
  const std::string extension = LowercaseExtension(path);
  if (extension == "geojson") return ContourFormat::kGeoJson;
  if (extension == "gpkg") return ContourFormat::kGeoPackage;
  if (extension == "kml") return ContourFormat::kKml;
  if (extension == "kmz") return ContourFormat::kKmz;
  if (extension == "fgb") return ContourFormat::kFlatGeobuf;
  return std::nullopt;
}

bool ChooseContourFormat(const std::string& path, ContourFormat& format, std::string& error) {
  const std::optional<ContourFormat> ofPath = ContourFormatOfPath(path);
  if (!ofPath) {
    error = "cannot tell the format of " + path + ": name it .geojson, .gpkg, .kml, .kmz or .fgb";
    return false;
  }
  format = *ofPath;
  return true;
}

std::string ContourName(const std::string& element, const std::string& unit, double value) {
  const bool eastWest = element == "declination" || element == "grid_variation";
  if (element == "declination" && value == 0) return "Agonic line 0\u00b0";
  const std::string symbol = unit == "deg" ? "\u00b0" : unit == "deg/yr" ? "\u00b0/yr" : " " + unit;
  if (!eastWest || value == 0) return Shortest(value) + symbol;
  return Shortest(std::fabs(value)) + symbol + (value > 0 ? " E" : " W");
}

MetadataItems ContourMetadata(const ContourCollectionInfo& info) {
  MetadataItems items = {
      {"element", info.element}, {"unit", info.unit}, {"interval", Shortest(info.interval)}};
  for (auto& item : ProvenanceItems(info.provenance)) items.push_back(std::move(item));
  return items;
}

namespace {

const char* WhatIs(ContourFormat format) {
  switch (format) {
    case ContourFormat::kGeoPackage:
      return "a GeoPackage";
    case ContourFormat::kKmz:
      return "a KMZ file";
    case ContourFormat::kFlatGeobuf:
      return "a FlatGeobuf file";
    default:
      return "a KML file";
  }
}

const char* ExtensionOf(ContourFormat format) {
  switch (format) {
    case ContourFormat::kGeoPackage:
      return "gpkg";
    case ContourFormat::kKmz:
      return "kmz";
    case ContourFormat::kFlatGeobuf:
      return "fgb";
    default:
      return "kml";
  }
}

}  // namespace

bool ContourOutputAccepted(const std::string& path, ContourFormat format, std::string& error) {
  return format == ContourFormat::kGeoJson || GdalTarget::Accepts(path, WhatIs(format), error);
}

bool WriteContours(OutputFile& file, const std::string& path, ContourFormat format,
                   const std::vector<ContourFeature>& features, const ContourCollectionInfo& info,
                   std::string& error) {
  if (format == ContourFormat::kGeoJson) {
    error = "cannot write " + path + ": GeoJSON contour lines are written without GDAL";
    return false;
  }
  const std::string what = WhatIs(format);
  // GDAL's LIBKML driver writes a folder of files unless the name ends in .kml or .kmz; the
  // GeoPackage driver refuses a file that exists.
  const std::string extension = ExtensionOf(format);
  GdalTarget target;
  if (!gdal::Load(error) || !target.Prepare(file, path, what, extension, error)) return false;
  gdal::Dataset dataset;
  if (!CreateDataset(dataset, format, target.Path(), info, error) ||
      !WriteFeatures(dataset, format, features, info, error) || !dataset.Close(error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return target.Finish(error);
}

}  // namespace kelvor::cli
