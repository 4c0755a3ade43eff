// `kelvor-cli grid`: field elements on a regular longitude/latitude grid, streamed as CSV or JSON
// Lines, or written as a GeoTIFF or NetCDF raster.
#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <thread>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "commands/output_check.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "gis/raster.h"
#include "run/fd_streams.h"
#include "run/grid.h"
#include "run/output_files.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

struct GridCommandOptions {
  std::string region;
  std::string step;
  std::string registration = "node";  // --registration: node or cell
  std::vector<std::string> elements = {"declination"};
  std::string output;
  // --type: a raster's band type, float64 (default) or float32; unset when not given.
  std::optional<std::string> type;
  FieldModelOptions field;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

// Where the grid goes: CSV or JSON Lines (standard output, or -o), or a raster file (-o).
struct GridTarget {
  Format text = Format::kCsv;
  std::optional<RasterFormat> raster;
  RasterType type = RasterType::kFloat64;
};

// --type for a raster; kExitOk or the status after printing the message.
int ResolveType(const Io& io, const std::optional<std::string>& given, GridTarget& target) {
  if (!given) return kExitOk;
  const std::string& name = *given;
  const std::optional<RasterType> type = RasterTypeNamed(name);
  if (!type) {
    PrintError(io, "--type " + name + ": use float32 or float64 (see --help)");
    return kExitUsage;
  }
  if (!target.raster) {
    PrintError(io, "--type " + name + ": only a raster (-o FILE.tif or FILE.nc) has a band type");
    return kExitUsage;
  }
  target.type = *type;
  return kExitOk;
}

// The output's form from --format and -o; kExitOk or the status after printing the message.
int ResolveTarget(const CommandContext& context, const GridCommandOptions& options,
                  GridTarget& target) {
  const Io& io = context.io;
  const std::string& format = context.global.format;
  const bool given = context.global.FormatGiven();
  if (given && format == "text") {
    PrintError(io, "--format: grid writes csv or json, not text (see --help)");
    return kExitUsage;
  }
  const bool rasterNamed = given && RasterFormatNamed(format).has_value();
  if (rasterNamed && options.output.empty()) {
    PrintError(io,
               "--format " + format + ": a raster is written to a file; give -o FILE (see --help)");
    return kExitUsage;
  }
  const bool rasterPath = !options.output.empty() && RasterFormatOfPath(options.output);
  if (rasterNamed || (rasterPath && !given)) {
    RasterFormat raster = RasterFormat::kGeoTiff;
    std::string error;
    // A name that contradicts --format is a usage error, as the other contradictions are.
    if (!ChooseRasterFormat(options.output, rasterNamed ? format : "", raster, error)) {
      PrintError(io, error);
      return kExitUsage;
    }
    target.raster = raster;
    return ResolveType(io, options.type, target);
  }
  if (rasterPath) {
    PrintError(io, "-o " + options.output + " names a " +
                       std::string(RasterFormatLabel(*RasterFormatOfPath(options.output))) +
                       " file, but --format is " + format);
    return kExitUsage;
  }
  target.text = format == "json" ? Format::kJson : Format::kCsv;
  return ResolveType(io, options.type, target);
}

// The axes and the computation's options from the command line; kExitOk or the status after
// printing the message.
int ResolveGrid(const CommandContext& context, const GridCommandOptions& options, GridAxes& axes,
                GridOptions& grid) {
  const Io& io = context.io;
  const RegionResult region = ParseRegion(options.region);
  if (!region.ok()) {
    PrintError(io, region.error);
    return kExitFailure;
  }
  std::string error;
  const double step = ParseNumber(options.step, "step").value;
  const bool cells = options.registration == "cell";
  if (cells ? !CellGridAxesOf(region.region, step, axes, error)
            : !GridAxesOf(region.region, step, axes, error) ||
                  !RegionHoldsStep(region.region, step, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  grid.source = context.global.Source();
  if (!ResolveModel(io, context.global, options.field.model, grid.model)) return kExitUsage;
  for (const std::string& name : options.elements) grid.elements.push_back(FindMappedElement(name));
  grid.element = grid.elements.front();
  // One element travels in each node; several (or a raster's bands) beside them.
  if (grid.elements.size() == 1) grid.elements.clear();
  grid.threads = options.threads;
  grid.strict = context.global.strict;
  return ResolveField(io, options.field, grid.defaults) ? kExitOk : kExitFailure;
}

// "cannot write standard output: reason" for a failed write to out, or the failure as it is.
Failure Shown(const Failure& failure, const std::ostream& out, const std::string& output) {
  if (failure.kind != FailureKind::kOutputWrite || !output.empty()) return failure;
  const auto* buffer = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
  const int error = buffer != nullptr ? buffer->Error() : 0;
  return {failure.kind,
          "cannot write standard output" +
              (error != 0 ? std::string(": ") + std::strerror(error) : std::string())};
}

// The grid as CSV or JSON Lines on out; the failure, if any.
Failure WriteText(const GridAxes& axes, const GridOptions& grid, Format format, std::ostream& out,
                  GridResult& result) {
  // Each worker formats the rows it computes; this thread copies their text out in order.
  const GridText text = GridRowsText(format, axes, grid, out);
  ComputeGrid(axes, grid, text, result);
  out.flush();
  return result.failure;
}

// The same into the file at path, which appears whole or not at all.
Failure WriteTextFile(const GridAxes& axes, const GridOptions& grid, Format format,
                      const std::string& path, GridResult& result) {
  OutputFile file;
  std::string error;
  if (!file.Open(path, error)) return {FailureKind::kOutputWrite, error};
  const Failure failure = WriteText(axes, grid, format, file.Stream(), result);
  // Committing a file whose writes failed names the reason, and removes it.
  if ((!failure || failure.kind == FailureKind::kOutputWrite) && !file.Commit(error))
    return {FailureKind::kOutputWrite, error};
  return failure;
}

// A raster's bands and provenance; its nodes come later.
RasterLayout LayoutOf(const GridAxes& axes, const GridOptions& grid, RasterFormat format,
                      RasterType type, const GridResult& result) {
  RasterLayout layout =
      GridRasterLayout(axes, format, grid.elements,
                       Provenance{result.model, result.decimal_year,
                                  grid.defaults.date ? IsoDate(*grid.defaults.date) : "",
                                  grid.defaults.height, grid.defaults.height_ref},
                       type);
  // The deflating of a GeoTIFF's strips would otherwise be one thread's work while the workers
  // wait: GDAL spreads it over as many threads as the grid's, at most one per core (each takes
  // a strip at a time; more would only wait for a core).
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  layout.deflate_threads = grid.threads != 0 ? std::min(grid.threads, cores) : cores;
  return layout;
}

// The grid as a raster at path, written in pieces as they are computed (the file is created with
// the first piece, when the model is known); the failure, if any, and then nothing at path.
Failure WriteRaster(const GridAxes& axes, const GridOptions& grid, RasterFormat format,
                    RasterType type, const std::string& path, GridResult& result) {
  RasterWriter writer;
  std::string error;
  bool open = false;
  const GridPieceSink sink = [&](int row, int firstColumn, const std::vector<GridNode>& nodes,
                                 const std::vector<double>& values) {
    if (!open && !writer.Open(path, format, LayoutOf(axes, grid, format, type, result), error))
      return false;
    open = true;
    return writer.WritePiece(row, firstColumn, static_cast<int>(nodes.size()), values.data(),
                             error);
  };
  ComputeGrid(axes, grid, sink, result);
  if (result.failure.kind == FailureKind::kOutputWrite && !error.empty())
    return {FailureKind::kOutputWrite, error};
  if (result.failure) return result.failure;
  if (!writer.Commit(error)) return {FailureKind::kOutputWrite, error};
  return {};
}

// The grid into -o, with the stop signals handled so that nothing is left behind.
Failure WriteOutput(const GridTarget& target, const GridAxes& axes, GridOptions& grid,
                    const std::string& path, GridResult& result) {
  const StopSignals signals;
  grid.cancel = &StopSignals::Flag();
  if (target.raster && grid.elements.empty()) grid.elements = {grid.element};
  if (target.raster) {
    // A raster whose rows are too long to hold is computed and written tile by tile.
    const RasterTiles tiles = RasterTilesOf(*target.raster, axes.columns, grid.elements.size());
    grid.tile_rows = tiles.rows;
    grid.tile_columns = tiles.columns;
  }
  Failure failure = target.raster
                        ? WriteRaster(axes, grid, *target.raster, target.type, path, result)
                        : WriteTextFile(axes, grid, target.text, path, result);
  // A stop signal that came after the last row (while the file was closed or renamed) stopped
  // the command as well: the file was then not put in place.
  if (const int signal = StopSignals::Signal(); failure && signal != 0)
    failure = {FailureKind::kInterrupted, "", signal};
  if (failure.kind == FailureKind::kInterrupted) failure.message = "interrupted";
  if (failure.kind == FailureKind::kInterrupted || failure.kind == FailureKind::kData)
    failure.message += "; " + path + " was not written";
  return failure;
}

int RunGridCommand(const CommandContext& context, const GridCommandOptions& options) {
  const Io& io = context.io;
  GridTarget target;
  GridAxes axes;
  GridOptions grid;
  if (const int status = ResolveTarget(context, options, target); status != kExitOk) return status;
  if (const int status = ResolveGrid(context, options, axes, grid); status != kExitOk)
    return status;
  // -o, or standard output without it.
  std::vector<OutputOption> files;
  if (!options.output.empty()) files.push_back({"-o", options.output});
  if (Failure failure = CheckOutputs(context, files, options.output.empty()))
    return Report(io, failure);
  GridResult result;
  const Failure failure =
      options.output.empty()
          ? Shown(WriteText(axes, grid, target.text, io.out, result), io.out, options.output)
          : WriteOutput(target, axes, grid, options.output, result);
  if (failure) return Report(io, failure);
  for (const auto& warning : GridWarnings(result)) PrintWarning(io, warning);
  return kExitOk;
}

}  // namespace

void AddGridCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "grid",
      "Field elements on a regular longitude/latitude grid: CSV (default) or JSON Lines, rows "
      "from north to south and west to east within a row, or a GeoTIFF or NetCDF raster",
      RunGridCommand);
  AddRegionOption(*command, options.region,
                  "West/east/south/north bounds in degrees, e.g. 73/135/18/54 (longitudes -180 to "
                  "360; write --region=-10/20/-35/-20 when it starts with a minus)")
      ->required();
  command
      ->add_option("--step", options.step,
                   "Grid spacing in degrees; nodes from the north-west corner up to the east "
                   "and south edges")
      ->required()
      ->type_name("DEG")
      ->check(NumberCheck("step"));
  command
      ->add_option("--registration", options.registration,
                   "node (default): nodes on the region's edges, every step from its north-west "
                   "corner; cell: nodes at the centres of cells of the step that tile the region, "
                   "so that a raster's extent is the region exactly (a GeoTIFF of areas)")
      ->type_name("node|cell")
      ->check(CLI::IsMember({"node", "cell"}));
  AddElementsOption(*command, options.elements,
                    "The element: declination (default), inclination, total_intensity, "
                    "horizontal_intensity, north, east, down, grid_variation or one of their "
                    "*_rate yearly changes; several give a column (a band) each");
  command
      ->add_option("-o,--output", options.output,
                   "Output file, written whole or not at all: CSV or JSON Lines, or a raster "
                   "(.tif/.tiff GeoTIFF, .nc NetCDF, or --format geotiff|netcdf); default: CSV or "
                   "JSON Lines on standard output")
      ->type_name("FILE");
  command
      ->add_option("--type", options.type,
                   "A raster's band type: float64 (default, every value to the last bit) or "
                   "float32 (half the size, each value the nearest float)")
      ->type_name("TYPE");
  AddFieldModelOptions(*command, options.field);
  AddThreadsOption(*command, options.threads);
}

}  // namespace kelvor::cli
