// `kelvor-cli contour`: the contour lines of one field element (the isogonic lines of the
// declination) over a region or the globe, traced from the grid by the library, as GeoJSON,
// GeoPackage, KML, KMZ, FlatGeobuf or Shapefile; no GMT needed.
#include <algorithm>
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
#include "map/picture.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

// The values CLI11 writes while parsing and RunContourCommand reads afterwards; the initialisers
// are what holds when an option is not given.
struct ContourCommandOptions {
  std::string output;
  bool bands = false;
  bool qml = false;
  AreaOptions area;
  FieldModelOptions field;
  // hardware_concurrency may return 0 when the count is unknown; the maximum keeps at least one
  // worker.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

// Options are resolved and output names checked before any output is opened, and outputs are
// opened before the grid is computed, so a bad option or an unwritable name fails before the long
// work. Everything is then written to the open outputs and put in place by the one Commit near the
// end; each earlier return leaves without committing.
int RunContourCommand(const CommandContext& context, const ContourCommandOptions& options) {
  const Io& io = context.io;
  Picture picture;
  std::optional<double> interval;
  // The global flag is not passed on: it excludes --region while parsing, so the region is then
  // empty, which stands for the whole globe.
  if (Failure failure = ResolveArea(options.area.region, options.area.step, picture))
    return Report(io, failure);
  if (Failure failure = ResolveInterval(options.area.interval, interval))
    return Report(io, failure);
  GridOptions grid;
  if (Failure failure = ResolveElementGrid(context.global, options.field, options.area.element,
                                           options.threads, grid))
    return Report(io, failure);
  picture.element = grid.element;
  // ContourFileCheck made the same choice while parsing but kept only the message; the format
  // itself is worked out again here.
  ContourFormat format = ContourFormat::kGeoJson;
  if (std::string error; !ChooseContourFormat(options.output, format, error))
    return Report(io, {FailureKind::kUsage, error, 0});
  // --qml: the layer's QGIS style beside it, committed with it.
  const std::string style = options.qml ? StylePathOf(options.output) : "";
  std::vector<OutputOption> files = {{"-o", options.output}};
  if (options.qml) files.push_back({"--qml", style});
  if (Failure failure = CheckOutputs(context, files, false)) return Report(io, failure);
  if (std::string error; !ContourOutputAccepted(options.output, format, error))
    return Report(io, {FailureKind::kOutputWrite, error, 0});
  // ContourOutputAccepted is not told of the style, so for a Shapefile the set is checked again
  // with the qml companion included.
  if (std::string error; format == ContourFormat::kShapefile && options.qml &&
                         !ShapefileOutput::Accepts(options.output, error, {"qml"}))
    return Report(io, {FailureKind::kOutputWrite, error, 0});

  // A Shapefile is several files, moved into place together; every other format is one output.
  const bool shapefile = format == ContourFormat::kShapefile;
  // Declared before the outputs, so that on every return the outputs are destroyed first, while
  // signals is still alive.
  StopSignals signals;
  OutputSet outputs;
  ShapefileOutput shp;
  // The order matters below: outputs[0] is the layer and outputs[1] the style. For a Shapefile
  // these paths are not opened, and shp takes the style as a companion instead.
  std::vector<std::string> paths = {options.output};
  if (options.qml) paths.push_back(style);
  const std::vector<std::string> companions =
      options.qml ? std::vector<std::string>{"qml"} : std::vector<std::string>{};
  if (std::string error;
      !(shapefile ? shp.Open(options.output, error, companions) : outputs.Open(paths, error)))
    return Report(io, UnlessStopped({FailureKind::kOutputWrite, error, 0}, options.output, false));
  // The grid computation gets a pointer to the flag, so a stop signal can end it early;
  // UnlessStopped then sees the failure before it is reported.
  grid.cancel = &StopSignals::Flag();
  GridResult result;
  if (Failure failure = ComputePicture(grid, picture, result))
    return Report(io, UnlessStopped(failure, options.output, true));
  const std::vector<std::string> warnings = PictureWarnings(result);
  // With --strict the warnings are judged before anything is written or committed, so a refusal
  // leaves no new layer. Without it they wait until after the commit.
  if (context.global.strict && !HandleWarnings(io, true, warnings)) return kExitFailure;
  // Levels need the computed picture, because the default interval depends on the range of its
  // values. The source is built after them, since it describes the interval used.
  if (Failure failure = SetLevels(picture, interval)) return Report(io, failure);
  const ContourSource source = ContourSourceOf(picture, grid.defaults, result);
  Failure written;
  if (options.bands) {
    // Exactly one of the two pointers is non-null, and WriteContourBands picks the kind of output
    // by that.
    written = WriteContourBands(picture, source, options.output, format,
                                shapefile ? nullptr : &outputs[0], shapefile ? &shp : nullptr);
  } else {
    const std::vector<ContourLine> lines =
        TraceContourLines(picture.axes, picture.contour_values, picture.levels);
    // TraceContourLines takes no cancel flag, so a signal that arrived during tracing is noticed
    // here, before the lines are written.
    if (const int signal = StopSignals::Flag().load(); signal != 0)
      return Report(io, UnlessStopped({FailureKind::kInterrupted, "interrupted", signal},
                                      options.output, true));
    written = shapefile ? WriteContourLines(lines, source, options.output, shp)
                        : WriteContourLines(lines, source, options.output, format, outputs[0]);
  }
  if (written) return Report(io, UnlessStopped(written, options.output, true));
  // The style is written after the layer but before Commit, so both are committed together: as a
  // companion of the Shapefile, or as the second output of the set.
  if (options.qml) {
    const std::string text = ContourStyle(picture, options.bands);
    if (shapefile) {
      if (std::string error; !shp.WriteCompanion("qml", text, error))
        return Report(io, {FailureKind::kOutputWrite, error, 0});
    } else {
      outputs[1].Stream() << text;
    }
  }
  if (std::string error; !(shapefile ? shp.Commit(error) : outputs.Commit(error)))
    return Report(io, UnlessStopped({FailureKind::kOutputWrite, error, 0}, options.output, false));
  HandleWarnings(io, false, warnings);
  return kExitOk;
}

}  // namespace

void AddContourCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  // The reference stays valid after this function returns, because the subcommand's callback
  // shares ownership of the options. CLI11 writes the parsed values through it.
  auto& options = AddSubcommand(
      app, context, command, "contour",
      "The contour lines of one field element, the isogonic lines of the declination by "
      "default, as GeoJSON, GeoPackage, KML, KMZ, FlatGeobuf or Shapefile (no GMT needed)",
      RunContourCommand);
  command
      ->add_option(
          "-o,--output", options.output,
          "The lines, one feature per value: FILE.geojson, FILE.gpkg, FILE.kml, FILE.kmz, "
          "FILE.fgb (FlatGeobuf) or FILE.shp (Shapefile: with its .shx, .dbf, .prj and .cpg, "
          "none of which may exist), written whole or not at all")
      ->required()
      ->type_name("FILE")
      ->check(ContourFileCheck());
  command->add_flag("--bands", options.bands,
                    "Filled bands between consecutive levels instead of lines: polygons with the "
                    "fields lower and upper that cover the region without gaps or overlaps");
  command->add_flag("--qml", options.qml,
                    "Also the layer's QGIS style beside it (FILE.qml for FILE.gpkg), which QGIS "
                    "loads with the layer: labelled lines with the agonic line marked, or the "
                    "bands in the map's colours");
  // The three texts fill AreaHelp by position: region, step, interval. All are const char*, so
  // swapping two would still compile and show the wrong help.
  AddAreaOptions(*command, options.area,
                 {"West/east/south/north bounds in degrees, e.g. 5/15/44/48 (write "
                  "--region=-25/-13/63/67 when it starts with a minus)",
                  "Grid spacing the lines are traced on, in degrees (default: 1 for the globe, "
                  "about 300 nodes across a region)",
                  "Contour interval in the element's unit, degrees for the declination "
                  "(default: at least 20 intervals over the range)"});
  AddFieldModelOptions(*command, options.field);
  AddThreadsOption(*command, options.threads);
}

}  // namespace kelvor::cli
