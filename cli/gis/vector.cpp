/*
 * Writes contour lines and filled bands as GIS files through GDAL. A format that is one file goes
 * through a GdalTarget: prepare it, create the dataset, write one layer, close, finish. A
 * Shapefile is several files, so GDAL writes it into the private directory that
 * ShapefileOutput::Open makes, and Commit then moves the files into place. Lines and bands differ
 * only in their layer, fields and geometry; they share dataset creation, metadata and naming.
 * Helpers below the public functions report a bare error, and the public functions put the path in
 * front of it.
 */
#include "gis/vector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/library.h"
#include "run/signals.h"
#include "text/text.h"

namespace kelvor::cli {

namespace {

// Both go through the LIBKML driver, so the folder, the Name field and the titles made for one
// apply to the other.
bool IsKml(ContourFormat format) {
  return format == ContourFormat::kKml || format == ContourFormat::kKmz;
}

// The pieces a feature is written with: those of two positions or more.
std::vector<gdal::LinePiece> DrawnPieces(const ContourFeature& feature) {
  // WriteFeatures filters through this both when it picks the layer's geometry type and when it
  // writes, so the two agree: a feature with one line and one stray point counts as a single
  // piece.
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

// The three zeros are the raster width, height and band count, which a dataset of vector layers
// does not have. KML takes its title and metadata here as creation options, while a GeoPackage
// gets them later, on its layer.
bool CreateDataset(gdal::Dataset& dataset, ContourFormat format, const std::string& target,
                   const ContourCollectionInfo& info, std::string& error) {
  if (format == ContourFormat::kGeoPackage)
    return dataset.Create("GPKG", target, 0, 0, 0, {}, error);
  if (format == ContourFormat::kFlatGeobuf)
    return dataset.Create("FlatGeobuf", target, 0, 0, 0, {}, error);
  if (format == ContourFormat::kShapefile)
    return dataset.Create("ESRI Shapefile", target, 0, 0, 0, {}, error);
  if (format == ContourFormat::kGeoJson)
    return dataset.Create("GeoJSON", target, 0, 0, 0, {}, error);
  // KML, or KML zipped as KMZ (the driver zips when the name ends in .kmz).
  return dataset.Create("LIBKML", target, 0, 0, 0,
                        {"NAME=Kelvor contour lines: " + info.element,
                         "DESCRIPTION=" + Description(ContourMetadata(info))},
                        error);
}

// The zero line's colour, as the chart draws it (0/110/0), and the other lines' (gray20).
constexpr const char* kZeroStyle = "PEN(c:#006E00,w:3px)";
// OGR style strings: c is the colour, w the width in pixels. Gray20 is 20% of 255 = 51 = 0x33 in
// each channel, and the 110 of the zero line's green is 0x6E.
constexpr const char* kLineStyle = "PEN(c:#333333,w:1px)";

// The KML fields: Name first, which the driver writes as each Placemark's name, then the fields
// every contour file has.
std::vector<gdal::Field> Fields(ContourFormat format) {
  // Values are matched to fields by position, so this order must stay the one in which
  // WriteFeatures lists its values.
  std::vector<gdal::Field> fields = {{"value", gdal::FieldKind::kReal},
                                     {"element", gdal::FieldKind::kString},
                                     {"unit", gdal::FieldKind::kString},
                                     {"model", gdal::FieldKind::kString},
                                     {"date", gdal::FieldKind::kString}};
  if (IsKml(format)) fields.insert(fields.begin(), {"Name", gdal::FieldKind::kString});
  return fields;
}

// Creates the layer, then sets its metadata, then adds the features; the later steps act on the
// layer made by the first. Stops at the first failure, which leaves a partly written dataset for
// the caller to drop.
bool WriteFeatures(gdal::Dataset& dataset, ContourFormat format,
                   const std::vector<ContourFeature>& features, const ContourCollectionInfo& info,
                   const std::string& layerName, std::string& error) {
  const bool kml = IsKml(format);
  // A layer has one geometry type, fixed when it is created, so all features are looked at first:
  // a single contour in two pieces makes every feature a MultiLineString. KML skips the scan and
  // passes false.
  const bool multi = !kml && std::any_of(features.begin(), features.end(), [](const auto& feature) {
    return DrawnPieces(feature).size() > 1;
  });
  // In KML the layer is a Folder named after the element and the date; a GeoPackage and a
  // FlatGeobuf file keep the layer name "contours" their readers look for; a Shapefile's layer is
  // its file's name.
  const std::string layer = kml ? info.element + " " + DateOf(info.provenance) : layerName;
  std::vector<std::string> options;
  // Makes LIBKML write the layer as a Folder inside the Document instead of as a Document of its
  // own.
  if (kml) options.push_back("FOLDER=YES");
  // The text fields in UTF-8, which the .cpg file names for the reader.
  if (format == ContourFormat::kShapefile) options.push_back("ENCODING=UTF-8");
  if (!dataset.CreateLineLayer(layer, multi, Fields(format), options, error)) return false;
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
  // One date holds for the whole collection, so it is formatted once and not for each feature.
  const std::string date = DateOf(info.provenance);
  for (const auto& feature : features) {
    const std::vector<gdal::LinePiece> pieces = DrawnPieces(feature);
    // A contour with nothing to draw gets no row. If that is so for all of them, the layer is left
    // without features and the function still succeeds.
    if (pieces.empty()) continue;
    std::vector<gdal::FieldValue> values = {feature.value, info.element, info.unit,
                                            info.provenance.model.name, date};
    // Goes in front because Fields puts Name in front for KML; one without the other would shift
    // every value by a field.
    if (kml) values.insert(values.begin(), ContourName(info.element, info.unit, feature.value));
    // The comparison with zero is exact: -0 gets the green line too, but a value such as 1e-15 is
    // drawn as an ordinary line.
    const std::string style = !kml ? "" : feature.value == 0 ? kZeroStyle : kLineStyle;
    if (!dataset.AddLineFeature(values, pieces, multi, style, error)) return false;
  }
  return true;
}

// The name of a band as a KML Placemark gives it: "5 to 10 deg".
std::string BandName(const ContourCollectionInfo& info, const BandFeature& band) {
  return Shortest(band.lower) + " to " + Shortest(band.upper) + " " + info.unit;
}

// The counterpart of WriteFeatures for polygons, in the same order of layer, metadata and
// features. It needs no scan for the geometry type and passes no style.
bool WriteBandFeatures(gdal::Dataset& dataset, ContourFormat format,
                       const std::vector<BandFeature>& features, const ContourCollectionInfo& info,
                       const std::string& layerName, std::string& error) {
  const bool kml = IsKml(format);
  // The same order as the values listed for each band below; Name leads both lists in KML.
  std::vector<gdal::Field> fields = {
      {"lower", gdal::FieldKind::kReal},     {"upper", gdal::FieldKind::kReal},
      {"element", gdal::FieldKind::kString}, {"unit", gdal::FieldKind::kString},
      {"model", gdal::FieldKind::kString},   {"date", gdal::FieldKind::kString}};
  if (kml) fields.insert(fields.begin(), {"Name", gdal::FieldKind::kString});
  std::vector<std::string> options;
  if (kml) options.push_back("FOLDER=YES");
  if (format == ContourFormat::kShapefile) options.push_back("ENCODING=UTF-8");
  // GeoJSON as RFC 7946 has it: outer rings counter-clockwise, holes clockwise.
  if (format == ContourFormat::kGeoJson) options.push_back("RFC7946=YES");
  // The word "bands" keeps this folder apart from that of the lines: "declination bands
  // 2026-01-15" beside "declination 2026-01-15".
  const std::string layer = kml ? info.element + " bands " + DateOf(info.provenance) : layerName;
  if (!dataset.CreatePolygonLayer(layer, fields, options, error)) return false;
  if (format == ContourFormat::kGeoPackage) {
    for (const auto& [key, value] : ContourMetadata(info))
      if (!dataset.SetLayerMetadataItem(key, value, error)) return false;
    // Built here because Title speaks of contour lines.
    if (!dataset.SetLayerMetadataItem(
            "IDENTIFIER", "Kelvor contour bands: " + info.element + ", " + DateOf(info.provenance),
            error) ||
        !dataset.SetLayerMetadataItem("DESCRIPTION", Description(ContourMetadata(info)), error))
      return false;
  }
  const std::string date = DateOf(info.provenance);
  // Bands are not filtered here: BandFeatures already leaves out those without polygons.
  for (const BandFeature& band : features) {
    std::vector<gdal::FieldValue> values = {
        band.lower, band.upper, info.element, info.unit, info.provenance.model.name, date};
    if (kml) values.insert(values.begin(), BandName(info, band));
    if (!dataset.AddPolygonFeature(values, band.polygons, error)) return false;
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
  if (extension == "shp") return ContourFormat::kShapefile;
  return std::nullopt;
}

// On failure format keeps the value it had; only error is set.
bool ChooseContourFormat(const std::string& path, ContourFormat& format, std::string& error) {
  const std::optional<ContourFormat> ofPath = ContourFormatOfPath(path);
  if (!ofPath) {
    error =
        "cannot tell the format of " + path + ": name it .geojson, .gpkg, .kml, .kmz, .fgb or .shp";
    return false;
  }
  format = *ofPath;
  return true;
}

// Declination -5 in "deg" takes the last return: the sign becomes the letter, giving "5° W".
// Inclination -5 is not an east-west element, so it keeps its sign: "-5°".
std::string ContourName(const std::string& element, const std::string& unit, double value) {
  const bool eastWest = element == "declination" || element == "grid_variation";
  // Only a zero declination is an agonic line; a zero grid variation falls through and is named
  // "0°".
  if (element == "declination" && value == 0) return "Agonic line 0\u00b0";
  // The degree sign follows the number directly, while any other unit is set off by a space, as in
  // "22000 nT".
  const std::string symbol = unit == "deg" ? "\u00b0" : unit == "deg/yr" ? "\u00b0/yr" : " " + unit;
  // Zero lies neither east nor west, so it gets no letter.
  if (!eastWest || value == 0) return Shortest(value) + symbol;
  return Shortest(std::fabs(value)) + symbol + (value > 0 ? " E" : " W");
}

// The order matters to people: Description prints the items in it, in the KML Document and in the
// GeoPackage's abstract.
MetadataItems ContourMetadata(const ContourCollectionInfo& info) {
  MetadataItems items = {
      {"element", info.element}, {"unit", info.unit}, {"interval", Shortest(info.interval)}};
  for (auto& item : ProvenanceItems(info.provenance)) items.push_back(std::move(item));
  return items;
}

namespace {

// The article is part of the text because it is placed straight into messages. KML is the default
// case.
const char* WhatIs(ContourFormat format) {
  switch (format) {
    case ContourFormat::kGeoPackage:
      return "a GeoPackage";
    case ContourFormat::kKmz:
      return "a KMZ file";
    case ContourFormat::kFlatGeobuf:
      return "a FlatGeobuf file";
    case ContourFormat::kShapefile:
      return "a Shapefile";
    case ContourFormat::kGeoJson:
      return "a GeoJSON file";
    default:
      return "a KML file";
  }
}

// Gives the extension for the name GDAL writes to, which LIBKML reads as an instruction: "kmz"
// makes it zip the document, "kml" does not.
const char* ExtensionOf(ContourFormat format) {
  switch (format) {
    case ContourFormat::kGeoPackage:
      return "gpkg";
    case ContourFormat::kKmz:
      return "kmz";
    case ContourFormat::kFlatGeobuf:
      return "fgb";
    case ContourFormat::kShapefile:
      return "shp";
    case ContourFormat::kGeoJson:
      return "geojson";
    default:
      return "kml";
  }
}

}  // namespace

// An early check only. ShapefileOutput::Open repeats the Shapefile test, and Commit refuses a name
// that has been taken since.
bool ContourOutputAccepted(const std::string& path, ContourFormat format, std::string& error) {
  if (format == ContourFormat::kShapefile) return ShapefileOutput::Accepts(path, error);
  return format == ContourFormat::kGeoJson || GdalTarget::Accepts(path, WhatIs(format), error);
}

bool WriteContours(OutputFile& file, const std::string& path, ContourFormat format,
                   const std::vector<ContourFeature>& features, const ContourCollectionInfo& info,
                   std::string& error) {
  // A Shapefile needs several files and so cannot go into one OutputFile. Contour lines as GeoJSON
  // are refused here too, although WriteBands takes GeoJSON.
  if (format == ContourFormat::kGeoJson || format == ContourFormat::kShapefile) {
    error = "cannot write " + path + ": " + WhatIs(format) + " is not written to one output";
    return false;
  }
  const std::string what = WhatIs(format);
  // GDAL's LIBKML driver writes a folder of files unless the name ends in .kml or .kmz; the
  // GeoPackage driver refuses a file that exists.
  const std::string extension = ExtensionOf(format);
  // Declared before the dataset, so that on an early return the dataset is destroyed first, before
  // the target whose path it writes to.
  GdalTarget target;
  if (!gdal::Load(error) || !target.Prepare(file, path, what, extension, error)) return false;
  gdal::Dataset dataset;
  // Close belongs to the condition because GDAL may hold data back until then, so a full disk can
  // show up only here. Finish must not run before it has succeeded.
  if (!CreateDataset(dataset, format, target.Path(), info, error) ||
      !WriteFeatures(dataset, format, features, info, "contours", error) || !dataset.Close(error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return target.Finish(error);
}

// ---- Shapefile ----

namespace {

// The extensions of a Shapefile's files besides .shp, in the order they are moved into place
// (the .shp, which readers open first, comes last).
constexpr const char* kShapefileCompanions[] = {"cpg", "prj", "dbf", "shx"};

// path without its extension (".shp" in any case).
std::string WithoutExtension(const std::string& path) {
  // The last dot of the whole path counts, directories included, so path must carry an extension.
  // The dots in the private directory's name do no harm: ".lines.shp.a1B2c3/lines.shp" loses only
  // its final ".shp".
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

// The name of a file: what follows the last slash.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves from to to unless to exists (then errno is EEXIST). A file system without
// RENAME_NOREPLACE gets a hard link and an unlink, which refuse an existing name as well.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the call.
  // Any other error, EEXIST among them, is final and stays in errno for Commit to read.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link fails with EEXIST when the name is taken. After it both names lead to the same file;
  // should the old one survive the unlink, it goes with the private directory.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string ExistsProblem(const std::string& path, const std::string& name) {
  return "cannot write " + path + ": " + name +
         " exists (a Shapefile is written only where none of its files exists)";
}

}  // namespace

// After a successful Commit there is nothing left to remove, as Commit ends in Discard itself.
ShapefileOutput::~ShapefileOutput() {
  Discard();
}

// Used for the target path and for the private one alike, so that equal positions in the two lists
// name the same file. "lines.shp" with the extra "qml" gives shp, cpg, prj, dbf, shx, qml.
std::vector<std::string> ShapefileOutput::FileNames(const std::string& path,
                                                    const std::vector<std::string>& extras) {
  std::vector<std::string> names = {path};
  const std::string stem = WithoutExtension(path);
  for (const char* extension : kShapefileCompanions) names.push_back(stem + "." + extension);
  for (const std::string& extension : extras) names.push_back(stem + "." + extension);
  return names;
}

bool ShapefileOutput::Accepts(const std::string& path, std::string& error,
                              const std::vector<std::string>& extras) {
  if (!GdalTarget::Accepts(path, "a Shapefile", error)) return false;
  // lstat does not follow links, so a dangling symbolic link counts as an existing name, as it
  // does for the move in Commit. A failing lstat counts as a free name; other trouble shows in
  // Open or Commit.
  for (const std::string& name : FileNames(path, extras)) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0) {
      error = ExistsProblem(path, name);
      return false;
    }
  }
  return true;
}

bool ShapefileOutput::Open(const std::string& path, std::string& error,
                           const std::vector<std::string>& extras) {
  // Lets the object be used again: files of an earlier Open that were not committed are dropped.
  Discard();
  if (!Accepts(path, error, extras)) return false;
  m_path = path;
  m_extras = extras;
  const std::string name = BaseName(path);
  // The directory lies beside the target so that Commit can rename within one file system. mkdtemp
  // replaces the six X's in the string itself, hence a string that is not const.
  std::string directory = OutputDirectoryOf(path) + "." + name + ".XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) {
    // Saved at once, since building the message may change errno.
    const int problem = errno;
    error =
        problem == EACCES || problem == EPERM
            ? "cannot write " + path + ": permission denied on directory " + OutputDirectoryOf(path)
            : WriteProblem(path, problem);
    return false;
  }
  // Set only now that the directory exists: an empty m_directory is what tells WriteCompanion and
  // Commit that nothing is open.
  m_directory = directory;
  m_shp = m_directory + "/" + name;
  // A second stop signal removes the files; the empty directory stays.
  for (const std::string& file : FileNames(m_shp, m_extras))
    m_slots.push_back(RegisterTemporaryFile(file));
  return true;
}

// The extension must be among the extras given to Open. Otherwise FileNames does not list the
// file, and Commit would leave it behind to be deleted with the directory.
bool ShapefileOutput::WriteCompanion(const std::string& extension, const std::string& text,
                                     std::string& error) {
  const std::string name = WithoutExtension(m_shp) + "." + extension;
  // The x makes fopen fail when the file exists, so a companion does not overwrite a file already
  // in the directory.
  std::FILE* file = m_directory.empty() ? nullptr : std::fopen(name.c_str(), "wbx");
  if (file == nullptr) {
    // Messages name the file where the user expects it, not its place in the private directory.
    error = WriteProblem(WithoutExtension(m_path) + "." + extension, errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Kept because fclose, which runs in either case, may change errno. fclose also flushes the
  // buffer, so a short text may fail only there; then its own errno is reported.
  const int problem = errno;
  if (std::fclose(file) != 0 || !written) {
    error = WriteProblem(WithoutExtension(m_path) + "." + extension, written ? errno : problem);
    return false;
  }
  return true;
}

bool ShapefileOutput::Commit(std::string& error) {
  if (m_directory.empty()) {
    error = "cannot write " + m_path + ": no Shapefile is open";
    return false;
  }
  // Looked at once, before the first move. A stop signal that sets the flag later does not break
  // off the moves, so the set is completed.
  if (StopSignals::Flag().load() != 0) {
    error = "interrupted; " + m_path + " was not written";
    Discard();
    return false;
  }
  // Companions first, the .shp last; FileNames gives the .shp first.
  std::vector<std::string> from = FileNames(m_shp, m_extras), to = FileNames(m_path, m_extras);
  // Turns shp, cpg, prj, dbf, shx into cpg, prj, dbf, shx, shp. Both lists must be rotated alike,
  // or files would land under each other's names.
  std::rotate(from.begin(), from.begin() + 1, from.end());
  std::rotate(to.begin(), to.begin() + 1, to.end());
  // Counts the finished moves, so after a failure it is also the index of the file that failed: if
  // the dbf fails, moved is 2, and the cpg and prj are taken back.
  std::size_t moved = 0;
  for (; moved < from.size(); ++moved) {
    if (!MoveWithoutReplacing(from[moved], to[moved])) {
      const int problem = errno;
      error = problem == EEXIST   ? ExistsProblem(m_path, to[moved])
              : problem == ENOENT ? "cannot write " + m_path + ": GDAL wrote no " + to[moved]
                                  : WriteProblem(m_path, problem);
      break;
    }
  }
  if (moved < from.size()) {
    // Take back what was moved: these names did not exist before, so the files there are ours.
    for (std::size_t i = 0; i < moved; ++i) ::unlink(to[i].c_str());
    Discard();
    return false;
  }
  // On success this removes the emptied directory and gives back the temporary file slots.
  Discard();
  return true;
}

// A second call finds everything cleared and does nothing. m_path is kept, so a Commit that comes
// afterwards can still name the file in its error.
void ShapefileOutput::Discard() {
  for (int slot : m_slots) UnregisterTemporaryFile(slot);
  m_slots.clear();
  if (!m_directory.empty()) {
    // With an error_code, remove_all reports file system errors there instead of throwing, which
    // matters because the destructor calls this. The result is ignored.
    std::error_code ec;
    std::filesystem::remove_all(m_directory, ec);
  }
  m_directory.clear();
  m_shp.clear();
  m_extras.clear();
}

// Needs an output opened for the same path: GDAL writes to output.ShpPath(), while path gives the
// layer name and the messages.
bool WriteContourShapefile(ShapefileOutput& output, const std::string& path,
                           const std::vector<ContourFeature>& features,
                           const ContourCollectionInfo& info, std::string& error) {
  gdal::Dataset dataset;
  // "out/lines.shp" gives the layer "lines", which is also the stem of the file in the private
  // directory.
  const std::string layer = WithoutExtension(BaseName(path));
  if (!gdal::Load(error) ||
      !CreateDataset(dataset, ContourFormat::kShapefile, output.ShpPath(), info, error) ||
      !WriteFeatures(dataset, ContourFormat::kShapefile, features, info, layer, error) ||
      !dataset.Close(error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return true;
}

// ---- bands ----

bool BandFeatures(const BandRaster& raster, const std::vector<double>& edges,
                  const std::string& path, std::vector<BandFeature>& features, std::string& error) {
  // Emptied first, so after a failure the caller holds no bands from an earlier call.
  features.clear();
  std::vector<gdal::ClassPolygon> polygons;
  if (!gdal::Polygonize(raster.bands, raster.columns, raster.rows, raster.transform, polygons,
                        error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  // n edges bound n - 1 bands: with edges 0, 5, 10 a pixel value of 1 is the band from 5 to 10.
  // The size test keeps an empty list from wrapping 0 - 1 round to a huge count.
  std::vector<std::vector<gdal::Polygon>> byBand(edges.size() > 1 ? edges.size() - 1 : 0);
  // One band may come as many separate polygons, which are gathered under its index. Values that
  // are negative or past the last band belong to no band and are dropped.
  for (auto& polygon : polygons)
    if (polygon.value >= 0 && static_cast<std::size_t>(polygon.value) < byBand.size())
      byBand[static_cast<std::size_t>(polygon.value)].push_back(std::move(polygon.polygon));
  // Walks the bands in the order of edges, so the features ascend as the edges do.
  for (std::size_t band = 0; band < byBand.size(); ++band)
    if (!byBand[band].empty())
      features.push_back({edges[band], edges[band + 1], std::move(byBand[band])});
  return true;
}

// Follows the steps of WriteContours, including the order in which target and dataset are
// declared, and names the layer "bands".
bool WriteBands(OutputFile& file, const std::string& path, ContourFormat format,
                const std::vector<BandFeature>& features, const ContourCollectionInfo& info,
                std::string& error) {
  if (format == ContourFormat::kShapefile) {
    error = "cannot write " + path + ": a Shapefile is not written to one output";
    return false;
  }
  const std::string what = WhatIs(format);
  GdalTarget target;
  if (!gdal::Load(error) || !target.Prepare(file, path, what, ExtensionOf(format), error))
    return false;
  gdal::Dataset dataset;
  if (!CreateDataset(dataset, format, target.Path(), info, error) ||
      !WriteBandFeatures(dataset, format, features, info, "bands", error) ||
      !dataset.Close(error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return target.Finish(error);
}

// Like WriteContourShapefile, it leaves the files in the private directory; nothing appears at
// path until the caller commits.
bool WriteBandShapefile(ShapefileOutput& output, const std::string& path,
                        const std::vector<BandFeature>& features, const ContourCollectionInfo& info,
                        std::string& error) {
  gdal::Dataset dataset;
  const std::string layer = WithoutExtension(BaseName(path));
  if (!gdal::Load(error) ||
      !CreateDataset(dataset, ContourFormat::kShapefile, output.ShpPath(), info, error) ||
      !WriteBandFeatures(dataset, ContourFormat::kShapefile, features, info, layer, error) ||
      !dataset.Close(error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace kelvor::cli
