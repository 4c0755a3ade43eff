#include "gis/vector.h"

#include <algorithm>

#include "core/text.h"

namespace kelvor::cli {

namespace {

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

bool CreateDataset(gdal::Dataset& dataset, ContourFormat format, const std::string& target,
                   const ContourCollectionInfo& info, std::string& error) {
  if (format == ContourFormat::kGeoPackage)
    return dataset.Create("GPKG", target, 0, 0, 0, {}, error);
  return dataset.Create("LIBKML", target, 0, 0, 0,
                        {"NAME=Kelvor contour lines: " + info.element,
                         "DESCRIPTION=" + Description(ContourMetadata(info))},
                        error);
}

bool WriteFeatures(gdal::Dataset& dataset, ContourFormat format,
                   const std::vector<ContourFeature>& features, const ContourCollectionInfo& info,
                   std::string& error) {
  const bool multi = format == ContourFormat::kGeoPackage &&
                     std::any_of(features.begin(), features.end(), [](const auto& feature) {
                       return DrawnPieces(feature).size() > 1;
                     });
  const std::vector<gdal::Field> fields = {{"value", gdal::FieldKind::kReal},
                                           {"element", gdal::FieldKind::kString},
                                           {"unit", gdal::FieldKind::kString}};
  if (!dataset.CreateLineLayer("contours", multi, fields, error)) return false;
  if (format == ContourFormat::kGeoPackage)
    for (const auto& [key, value] : ContourMetadata(info))
      if (!dataset.SetLayerMetadataItem(key, value, error)) return false;
  for (const auto& feature : features) {
    const std::vector<gdal::LinePiece> pieces = DrawnPieces(feature);
    if (pieces.empty()) continue;
    if (!dataset.AddLineFeature({feature.value, info.element, info.unit}, pieces, multi, error))
      return false;
  }
  return true;
}

}  // namespace

std::optional<ContourFormat> ContourFormatOfPath(std::string_view path) {
  const std::string extension = LowercaseExtension(path);
  if (extension == "geojson") return ContourFormat::kGeoJson;
  if (extension == "gpkg") return ContourFormat::kGeoPackage;
  if (extension == "kml") return ContourFormat::kKml;
  return std::nullopt;
}

bool ChooseContourFormat(const std::string& path, ContourFormat& format, std::string& error) {
  const std::optional<ContourFormat> ofPath = ContourFormatOfPath(path);
  if (!ofPath) {
    error = "cannot tell the format of " + path + ": name it .geojson, .gpkg or .kml";
    return false;
  }
  format = *ofPath;
  return true;
}

MetadataItems ContourMetadata(const ContourCollectionInfo& info) {
  MetadataItems items = {
      {"element", info.element}, {"unit", info.unit}, {"interval", Shortest(info.interval)}};
  for (auto& item : ProvenanceItems(info.provenance)) items.push_back(std::move(item));
  return items;
}

namespace {

const char* WhatIs(ContourFormat format) {
  return format == ContourFormat::kGeoPackage ? "a GeoPackage" : "a KML file";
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
  // GDAL's LIBKML driver writes a folder of files unless the name ends in .kml; the GeoPackage
  // driver refuses a file that exists.
  const std::string extension = format == ContourFormat::kKml ? "kml" : "gpkg";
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
