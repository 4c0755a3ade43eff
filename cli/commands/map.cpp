// `kelvor-cli map`: a chart of one field element (an isogonic chart for the declination) drawn
// with GMT, and its contour lines as GeoJSON, GeoPackage or KML. The steps are the map layer's
// (map/): the area and the interval, the values at every node, the levels and titles, the drawing;
// this file holds the options, the outputs and the exit status.
#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/contour_files.h"
#include "commands/options.h"
#include "commands/output_check.h"
#include "commands/picture_output.h"
#include "core/clock.h"
#include "gis/gdal.h"
#include "gis/vector.h"
#include "map/chart.h"
#include "map/geojson.h"
#include "map/gmt_page.h"
#include "map/gmt_session.h"
#include "map/picture.h"
#include "map/sandbox.h"
#include "run/grid.h"
#include "run/output_files.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

struct MapCommandOptions {
  std::string output;
  AreaOptions area;
  std::string geojson;      // --contours-geojson
  std::string contours;     // --contours: GeoJSON, GeoPackage or KML by the extension
  std::string difference;   // --difference: the model subtracted, or empty
  bool world_file = false;  // --world-file: FILE.pgw and FILE.png.aux.xml beside the PNG
  bool geopdf = false;      // --geopdf: a PDF of the georeferenced picture
  FieldModelOptions field;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

// The contour file's path and the option that named it, when one did.
std::pair<std::string, std::string> ContourFile(const MapCommandOptions& options) {
  if (!options.contours.empty()) return {options.contours, "--contours"};
  return {options.geojson, "--contours-geojson"};
}

// FILE.pgw for FILE.png: the world file's name.
std::string WorldFilePathOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (extension ? path.substr(0, dot) : path) + ".pgw";
}

// A world file: A, D, B, E, C and F a line each, with every digit.
std::string WorldFileText(const std::array<double, 6>& world) {
  std::string text;
  for (const double number : world) text += Shortest(number) + "\n";
  return text;
}

// The reference system as GDAL's auxiliary file gives it for a picture (which holds none itself):
// longitude (easting) first, as the world file's x.
std::string PamText(const std::string& crs) {
  return "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"" +
         std::string(crs == "EPSG:4326" ? "2,1" : "1,2") + "\">" + crs + "</SRS>\n</PAMDataset>\n";
}

bool IsGeoTiff(const std::string& path) {
  const std::string extension = LowercaseExtension(path);
  return extension == "tif" || extension == "tiff";
}

// The map's file: a PNG or PDF picture, or a GeoTIFF of the picture.
CLI::Validator MapFileCheck() {
  return CLI::Validator(
      [](std::string& path) {
        return PictureFormatOf(path) != PictureFormat::kNone || IsGeoTiff(path)
                   ? std::string()
                   : "the map file \"" + path + "\" must end in .png, .pdf or .tif";
      },
      "");
}

// The picture GDAL makes of the georeferenced PNG at png: a GeoTIFF (deflated) or a GeoPDF at the
// PNG's resolution, written as file in the map's directory.
Failure Georeferenced(const std::string& png, const char* driver,
                      const MapGeoreference& georeference, const std::string& directory,
                      std::string& file) {
  const auto& [a, d, b, e, c, f] = georeference.world;
  // The world file's numbers are at a pixel's centre, GDAL's at its corner.
  const std::array<double, 6> transform = {c - a / 2 - b / 2, a, b, f - d / 2 - e / 2, d, e};
  const bool tiff = std::string(driver) == "GTiff";
  const std::string target = directory + (tiff ? "/map.tif" : "/map-geo.pdf");
  const std::vector<std::string> options =
      tiff ? std::vector<std::string>{"COMPRESS=DEFLATE", "PREDICTOR=2"}
           : std::vector<std::string>{"DPI=" + std::to_string(static_cast<int>(GmtPage::kPngDpi)),
                                      "GEO_ENCODING=OGC_BP"};
  const int code = georeference.crs == "EPSG:4326" ? 4326 : 3395;
  std::string error;
  if (!gdal::CopyGeoreferenced(png, driver, target, transform, code, options, error))
    return {FailureKind::kOutputWrite, error, 0};
  file = target;
  return {};
}

// The outputs are opened first, so that an unwritable path fails before any work; they appear
// only when everything succeeded, and together. Opening a FIFO waits for its reader; a stop
// signal ends the wait.
Failure OpenOutputs(const std::vector<std::string>& paths, OutputSet& outputs) {
  std::string error;
  if (outputs.Open(paths, error)) return {};
  return UnlessStopped({FailureKind::kOutputWrite, error, 0}, paths[0], false);
}

// The contour lines into their open output: GeoJSON for --contours-geojson, otherwise the format
// the file's name gives.
Failure WriteContourFile(const std::vector<ContourLine>& lines, const ContourSource& source,
                         const MapCommandOptions& options, OutputFile& output) {
  const std::string& path = options.contours.empty() ? options.geojson : options.contours;
  ContourFormat format = ContourFormat::kGeoJson;
  std::string error;
  if (!options.contours.empty() && !ChooseContourFormat(path, format, error))
    return {FailureKind::kUsage, error, 0};
  return WriteContourLines(lines, source, path, format, output);
}

int RunMapCommand(const CommandContext& context, const MapCommandOptions& options) {
  const Io& io = context.io;
  Picture picture;
  std::optional<double> interval;
  if (Failure failure = ResolveArea(options.area.region, options.area.step, picture))
    return Report(io, failure);
  if (Failure failure = ResolveInterval(options.area.interval, interval))
    return Report(io, failure);
  GridOptions grid;
  if (Failure failure = ResolveElementGrid(context.global, options.field, options.area.element,
                                           options.threads, grid))
    return Report(io, failure);
  // The model subtracted for --difference: the same nodes, date and height.
  std::optional<GridOptions> subtracted;
  if (!options.difference.empty()) {
    subtracted = grid;
    std::string error;
    if (!ParseCatalogueChoice(options.difference, "", subtracted->model, error))
      return Report(io, {FailureKind::kUsage, "--difference: " + error, 0});
  }
  picture.element = grid.element;
  picture.format = PictureFormatOf(options.output);
  if (options.world_file && picture.format != PictureFormat::kPng)
    return Report(
        io, {FailureKind::kUsage, "--world-file: only a PNG (-o FILE.png) has a world file", 0});
  if (options.geopdf && picture.format != PictureFormat::kPdf)
    return Report(io, {FailureKind::kUsage, "--geopdf: name the picture FILE.pdf", 0});
  // A GeoTIFF, or a GeoPDF, is the georeferenced PNG of the map copied by GDAL.
  const char* geoDriver = IsGeoTiff(options.output) ? "GTiff" : options.geopdf ? "PDF" : nullptr;
  if (geoDriver != nullptr) picture.format = PictureFormat::kPng;
  picture.georeferenced = options.world_file || geoDriver != nullptr;
  const auto [contours, contourOption] = ContourFile(options);
  std::vector<std::string> paths = {options.output};
  std::vector<OutputOption> files = {{"-o", options.output}};
  // The world file and the reference system GDAL reads beside the PNG, committed with it; they
  // come last among the outputs.
  const std::string worldPath = WorldFilePathOf(options.output);
  const std::string auxPath = options.output + ".aux.xml";
  if (!contours.empty()) {
    paths.push_back(contours);
    files.push_back({contourOption, contours});
  }
  if (options.world_file) {
    paths.insert(paths.end(), {worldPath, auxPath});
    files.push_back({"--world-file", worldPath});
    files.push_back({"--world-file", auxPath});
  }
  if (Failure failure = CheckOutputs(context, files, false)) return Report(io, failure);
  if (ContourFormat format{}; !options.contours.empty()) {
    std::string error;
    if (!ChooseContourFormat(contours, format, error))
      return Report(io, {FailureKind::kOutputWrite, error, 0});
    // A map's outputs are committed together, one file each; a Shapefile is five.
    if (format == ContourFormat::kShapefile)
      return Report(io, {FailureKind::kUsage,
                         "--contours " + contours +
                             ": map writes no Shapefile; use kelvor-cli contour -o " + contours,
                         0});
    if (!ContourOutputAccepted(contours, format, error))
      return Report(io, {FailureKind::kOutputWrite, error, 0});
  }
  // The arguments are checked first, so that a build without GMT still says what is wrong with
  // them.
  if (!MapSupported()) return Report(io, {FailureKind::kResources, kNoMapSupport, 0});

  StopSignals signals;
  OutputSet outputs;
  if (Failure failure = OpenOutputs(paths, outputs)) return Report(io, failure);
  grid.cancel = &StopSignals::Flag();
  GridResult result;
  if (Failure failure = ComputePicture(grid, picture, result))
    return Report(io, UnlessStopped(failure, options.output, true));
  std::vector<std::string> warnings = PictureWarnings(result);
  if (subtracted) {
    subtracted->cancel = grid.cancel;
    Picture other = picture;
    GridResult otherResult;
    if (Failure failure = ComputePicture(*subtracted, other, otherResult))
      return Report(io, UnlessStopped(failure, options.output, true));
    for (std::string& warning : PictureWarnings(otherResult))
      if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
        warnings.push_back(std::move(warning));
    SubtractPicture(picture, other, otherResult.model.name);
  }
  if (context.global.strict && !HandleWarnings(io, true, warnings)) return kExitFailure;
  if (Failure failure = SetLevels(picture, interval)) return Report(io, failure);
  SetTitles(picture, grid.defaults, result);

  std::vector<ContourLine> lines;
  std::vector<ContourLine>* traced = contours.empty() ? nullptr : &lines;
  MapGeoreference georeference;
  if (Failure failure = DrawPicture(
          [&](const std::string& directory, std::string& file) {
            Failure failure = DrawChart(picture, directory, file, traced, StopSignals::Flag(),
                                        picture.georeferenced ? &georeference : nullptr);
            if (failure || geoDriver == nullptr) return failure;
            return Georeferenced(file, geoDriver, georeference, directory, file);
          },
          outputs[0], options.output))
    return Report(io, failure);
  if (options.world_file) {
    const std::size_t world = outputs.size() - 2;
    outputs[world].Stream() << WorldFileText(georeference.world);
    outputs[world + 1].Stream() << PamText(georeference.crs);
  }
  if (!contours.empty())
    if (Failure failure = WriteContourFile(lines, ContourSourceOf(picture, grid.defaults, result),
                                           options, outputs[1]))
      return Report(io, UnlessStopped(failure, options.output, true));
  if (std::string error; !outputs.Commit(error))
    return Report(io, UnlessStopped({FailureKind::kOutputWrite, error, 0}, options.output, false));
  HandleWarnings(io, false, warnings);
  return kExitOk;
}

}  // namespace

void AddMapCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* map = nullptr;
  auto& options = AddSubcommand(
      app, context, map, "map",
      "A chart of one field element drawn with GMT: an isogonic chart of the declination by "
      "default, as PNG or PDF, and its contour lines as GeoJSON",
      RunMapCommand);
  map->add_option("-o,--output", options.output,
                  "The picture: FILE.png or FILE.pdf, or FILE.tif (a GeoTIFF of the picture, "
                  "drawn as for --world-file), written whole or not at all")
      ->required()
      ->type_name("FILE")
      ->check(MapFileCheck());
  AddAreaOptions(*map, options.area,
                 {"West/east/south/north bounds in degrees, e.g. 73/135/18/54 (write "
                  "--region=-10/20/-35/-20 when it starts with a minus)",
                  "Grid spacing in degrees (default: 1 for the globe, about 300 nodes across a "
                  "region)",
                  "Contour interval in the element's unit, degrees for the declination "
                  "(default: at least 20 intervals over the map's range)"});
  auto* geojson =
      map->add_option("--contours-geojson", options.geojson,
                      "Also write the contour lines as a GeoJSON FeatureCollection, one feature "
                      "per value")
          ->type_name("FILE");
  map->add_option("--contours", options.contours,
                  "Also write the contour lines, one feature per value, as GeoJSON, GeoPackage, "
                  "KML, KMZ or FlatGeobuf: FILE.geojson, FILE.gpkg, FILE.kml, FILE.kmz or FILE.fgb")
      ->type_name("FILE")
      ->excludes(geojson)
      ->check(ContourFileCheck());
  map->add_option("--difference", options.difference,
                  "Draw the element's difference from another model, --model's value minus "
                  "MODEL's at every node (e.g. --model WMMHR2025 --difference WMM2025: where the "
                  "crust moves the declination); no contour files then")
      ->type_name("MODEL")
      ->excludes(geojson)
      ->excludes("--contours");
  map->add_flag("--world-file", options.world_file,
                "With a PNG: also its world file (FILE.pgw) and reference system "
                "(FILE.png.aux.xml, WGS 84 / World Mercator or WGS 84), for a GIS; the map is then "
                "drawn in Mercator (plate carree for the globe and beyond 80 degrees of latitude)");
  map->add_flag("--geopdf", options.geopdf,
                "With FILE.pdf: a georeferenced PDF (GeoPDF) of the map's picture, drawn as for "
                "--world-file, instead of GMT's PDF");
  AddFieldModelOptions(*map, options.field);
  AddThreadsOption(*map, options.threads);
}

}  // namespace kelvor::cli
