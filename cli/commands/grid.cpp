// `kelvor-cli grid`: field elements on a regular longitude/latitude grid, streamed as CSV or JSON
// Lines, or written as a GeoTIFF or NetCDF raster.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <thread>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "commands/contour_files.h"
#include "commands/model_dates.h"
#include "commands/options.h"
#include "commands/output_check.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "geomag/date_steps.h"
#include "geomag/series.h"
#include "gis/projection.h"
#include "gis/raster.h"
#include "kelvor/series.h"
#include "run/fd_streams.h"
#include "run/grid.h"
#include "run/output_files.h"
#include "run/signals.h"
#include "text/parse.h"
#include "text/text.h"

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
  bool qml = false;  // --qml: the raster's QGIS style beside it
  FieldModelOptions field;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // A grid on several dates: --from, --to and --date-step (empty: the one date of --date).
  std::string from, to, date_step = "1y";
  bool cog = false;  // --cog: a Cloud-Optimized GeoTIFF
  std::string crs;   // --crs EPSG:CODE: a projected grid (empty: longitude and latitude)
};

// Where the grid goes: CSV or JSON Lines (standard output, or -o), or a raster file (-o).
struct GridTarget {
  Format text = Format::kCsv;
  std::optional<RasterFormat> raster;
  RasterType type = RasterType::kFloat64;
  bool cog = false;
  int epsg = 4326;  // the nodes' coordinate reference system
};

// The dates of a grid: one (that of --date or --decimal-year, in the grid's defaults), or the
// calendar days from --from to --to by --date-step, each computed and written in turn.
struct GridDates {
  std::vector<ModelDate> days;  // empty: the one date of the defaults

  bool Series() const { return !days.empty(); }
  std::size_t Count() const { return Series() ? days.size() : 1; }
  // Sets the grid's date to the index-th.
  void Select(std::size_t index, GridOptions& grid) const {
    if (!Series()) return;
    grid.defaults.date = days[index].day;
    grid.defaults.decimal_year = days[index].decimal_year;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ModelDate& day : days) names.push_back(IsoDate(*day.day));
    return names;
  }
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
    if (options.cog && raster != RasterFormat::kGeoTiff) {
      PrintError(io, "--cog: only a GeoTIFF (-o FILE.tif) is Cloud-Optimized");
      return kExitUsage;
    }
    target.cog = options.cog;
    return ResolveType(io, options.type, target);
  }
  if (rasterPath) {
    PrintError(io, "-o " + options.output + " names a " +
                       std::string(RasterFormatLabel(*RasterFormatOfPath(options.output))) +
                       " file, but --format is " + format);
    return kExitUsage;
  }
  if (options.cog) {
    PrintError(io, "--cog: only a GeoTIFF (-o FILE.tif) is Cloud-Optimized");
    return kExitUsage;
  }
  target.text = format == "json" ? Format::kJson : Format::kCsv;
  return ResolveType(io, options.type, target);
}

// --crs; kExitOk or the status after printing the message.
int ResolveCrs(const Io& io, const GridCommandOptions& options, GridTarget& target) {
  if (options.crs.empty()) return kExitOk;
  std::string error;
  if (!ParseProjectedCrs(options.crs, target.epsg, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  if (target.raster == RasterFormat::kNetCdf) {
    PrintError(io, "--crs " + options.crs +
                       ": a projected grid is written as a GeoTIFF, CSV or JSON Lines, not NetCDF");
    return kExitUsage;
  }
  return kExitOk;
}

// "XMIN/XMAX/YMIN/YMAX" in metres, a projected grid's region, as a Region whose west, east,
// south and north are those eastings and northings.
RegionResult ParseProjectedRegion(const std::string& text) {
  RegionResult result;
  std::vector<double> bounds;
  std::size_t from = 0;
  while (result.ok() && bounds.size() < 5) {
    const std::size_t slash = text.find('/', from);
    const NumberResult number = ParseNumber(
        std::string_view(text).substr(from, slash == std::string::npos ? slash : slash - from),
        "region bound");
    if (!number.ok() || !std::isfinite(number.value)) result.error = number.error;
    bounds.push_back(number.value);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (result.ok() && bounds.size() != 4)
    result.error = "region " + text + ": give XMIN/XMAX/YMIN/YMAX in metres with --crs";
  if (result.ok() && !(bounds[0] < bounds[1] && bounds[2] < bounds[3]))
    result.error = "region " + text + ": XMIN must be below XMAX and YMIN below YMAX";
  if (!result.ok()) {
    if (result.error.empty()) result.error = "region " + text + ": not a number";
    return result;
  }
  result.region = {bounds[0], bounds[1], bounds[2], bounds[3]};
  return result;
}

// The axes and the computation's options from the command line; kExitOk or the status after
// printing the message.
int ResolveGrid(const CommandContext& context, const GridCommandOptions& options, int epsg,
                GridAxes& axes, GridOptions& grid) {
  const Io& io = context.io;
  std::string error;
  const bool projected = !options.crs.empty();
  const RegionResult region =
      projected ? ParseProjectedRegion(options.region) : ParseRegion(options.region);
  if (!region.ok()) {
    PrintError(io, region.error);
    return kExitFailure;
  }
  const double step = ParseNumber(options.step, "step").value;
  const bool cells = options.registration == "cell";
  if (cells ? !CellGridAxesOf(region.region, step, axes, error)
            : !GridAxesOf(region.region, step, axes, error) ||
                  !RegionHoldsStep(region.region, step, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  std::string warning;
  if (projected && !SetProjection(epsg, axes, warning, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  if (!warning.empty()) PrintWarning(io, warning);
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

// The dates of --from, --to and --date-step, at most as many as the output can hold; kExitOk or
// the status after printing the message.
int ResolveDates(const CommandContext& context, const GridCommandOptions& options,
                 const GridTarget& target, std::size_t elements, GridDates& dates) {
  if (options.from.empty()) return kExitOk;
  const Io& io = context.io;
  const DateResult from = ParseDate(options.from), to = ParseDate(options.to);
  DateStep step;
  std::string error = !from.ok() ? from.error : to.error;
  // A GeoTIFF has a band per date and element (at most 65 535); a NetCDF file's time dimension,
  // and rows of text, take as many dates as the library's ranges give.
  const std::size_t limit = target.raster == RasterFormat::kGeoTiff
                                ? kMaxGeoTiffBands / std::max<std::size_t>(1, elements)
                                : kDefaultDateLimit;
  if (error.empty() && ParseDateStep(options.date_step, step, error) &&
      !DateTrack({from.year, from.month, from.day}, {to.year, to.month, to.day}, step, limit,
                 dates.days, error) &&
      target.raster == RasterFormat::kGeoTiff && error.find("more than") != std::string::npos)
    error += " (a GeoTIFF holds at most " + std::to_string(kMaxGeoTiffBands) +
             " bands, one per date and element; a NetCDF file takes more dates)";
  if (!error.empty()) {
    PrintError(io, error);
    return kExitFailure;
  }
  return kExitOk;
}

// The warnings of the grid of one date; those of a series of dates name it, and a date whose
// warnings are those of the date before says nothing again.
void PrintGridWarnings(const Io& io, const GridResult& result, const GridOptions& grid,
                       const GridDates& dates, std::vector<std::string>& previous) {
  std::vector<std::string> warnings = GridWarnings(result);
  if (dates.Series() && warnings == previous) return;
  for (const auto& warning : warnings)
    PrintWarning(io, dates.Series() && grid.defaults.date
                         ? IsoDate(*grid.defaults.date) + ": " + warning
                         : warning);
  previous = std::move(warnings);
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

// The grid as CSV or JSON Lines on out, date after date; the failure, if any. The warnings of
// each date computed are printed as it ends.
Failure WriteText(const CommandContext& context, const GridAxes& axes, GridOptions& grid,
                  const GridDates& dates, Format format, std::ostream& out) {
  std::vector<std::string> previous;
  grid.date_column = dates.Count() > 1;
  for (std::size_t d = 0; d < dates.Count(); ++d) {
    dates.Select(d, grid);
    grid.continued = d > 0;
    // Each worker formats the rows it computes; this thread copies their text out in order.
    const GridText text = GridRowsText(format, axes, grid, out);
    GridResult result;
    ComputeGrid(axes, grid, text, result);
    out.flush();
    if (result.failure) return result.failure;
    PrintGridWarnings(context.io, result, grid, dates, previous);
  }
  return {};
}

// The same into the file at path, which appears whole or not at all.
Failure WriteTextFile(const CommandContext& context, const GridAxes& axes, GridOptions& grid,
                      const GridDates& dates, Format format, const std::string& path) {
  OutputFile file;
  std::string error;
  if (!file.Open(path, error)) return {FailureKind::kOutputWrite, error};
  const Failure failure = WriteText(context, axes, grid, dates, format, file.Stream());
  // Committing a file whose writes failed names the reason, and removes it.
  if ((!failure || failure.kind == FailureKind::kOutputWrite) && !file.Commit(error))
    return {FailureKind::kOutputWrite, error};
  return failure;
}

Provenance ProvenanceOf(const GridOptions& grid, const GridResult& result) {
  return Provenance{result.model, result.decimal_year,
                    grid.defaults.date ? IsoDate(*grid.defaults.date) : "", grid.defaults.height,
                    grid.defaults.height_ref};
}

// A raster's bands and provenance; its nodes come later. A series of dates has the first date's
// provenance (the time and height coordinates' height) but names no model nor date of its own:
// each date's are recorded with it.
RasterLayout LayoutOf(const GridAxes& axes, const GridOptions& grid, const GridTarget& target,
                      const GridDates& dates, const GridResult& result) {
  RasterLayout layout = GridRasterLayout(axes, *target.raster, grid.elements,
                                         ProvenanceOf(grid, result), target.type);
  // The tiles the nodes are computed in (RasterTilesOf's, set by WriteOutput).
  layout.tiles = {grid.tile_rows, grid.tile_columns};
  // The deflating of a GeoTIFF's strips would otherwise be one thread's work while the workers
  // wait: GDAL spreads it over as many threads as the grid's, at most one per core (each takes
  // a strip at a time; more would only wait for a core).
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  layout.deflate_threads = grid.threads != 0 ? std::min(grid.threads, cores) : cores;
  layout.cog = target.cog;
  layout.epsg = target.epsg;
  if (dates.Series()) {
    layout.dates = dates.Names();
    std::erase_if(layout.metadata, [](const auto& item) {
      return item.first == "model" || item.first == "model_epoch" || item.first == "date" ||
             item.first == "decimal_year";
    });
    layout.metadata.emplace_back("first_date", layout.dates.front());
    layout.metadata.emplace_back("last_date", layout.dates.back());
    layout.metadata.emplace_back("dates", std::to_string(layout.dates.size()));
    if (target.raster == RasterFormat::kGeoTiff)
      layout.metadata.emplace_back("band_order", "date-major: the elements of each date in turn");
  }
  return layout;
}

// The grid as a raster at path, date after date, written in pieces as they are computed (the
// file is created with the first piece, when the first date's model is known); the failure, if
// any, and then nothing at path.
Failure WriteRaster(const CommandContext& context, const GridAxes& axes, GridOptions& grid,
                    const GridDates& dates, const GridTarget& target, const std::string& path,
                    ValueRange& range) {
  RasterWriter writer;
  std::string error;
  bool open = false;
  std::vector<std::string> previous;
  for (std::size_t d = 0; d < dates.Count(); ++d) {
    dates.Select(d, grid);
    GridResult result;
    bool begun = false;
    const GridPieceSink sink = [&](int row, int firstColumn, const std::vector<GridNode>& nodes,
                                   const std::vector<double>& values) {
      if (!open &&
          !writer.Open(path, *target.raster, LayoutOf(axes, grid, target, dates, result), error))
        return false;
      open = true;
      if (!begun && dates.Series() &&
          !writer.BeginDate(static_cast<int>(d), ProvenanceOf(grid, result), error))
        return false;
      begun = true;
      // The first band's range, for its style.
      const std::size_t bands = grid.elements.size();
      for (std::size_t i = 0; bands > 0 && i < values.size(); i += bands)
        if (std::isfinite(values[i])) {
          range.min = std::min(range.min, values[i]);
          range.max = std::max(range.max, values[i]);
        }
      return writer.WritePiece(row, firstColumn, static_cast<int>(nodes.size()), values.data(),
                               error);
    };
    ComputeGrid(axes, grid, sink, result);
    if (result.failure.kind == FailureKind::kOutputWrite && !error.empty())
      return {FailureKind::kOutputWrite, error};
    if (result.failure) return result.failure;
    PrintGridWarnings(context.io, result, grid, dates, previous);
  }
  if (!writer.Commit(error)) return {FailureKind::kOutputWrite, error};
  return {};
}

// The grid into -o, with the stop signals handled so that nothing is left behind.
Failure WriteOutput(const CommandContext& context, const GridTarget& target, const GridAxes& axes,
                    GridOptions& grid, const GridDates& dates, const std::string& path,
                    ValueRange& range) {
  const StopSignals signals;
  grid.cancel = &StopSignals::Flag();
  if (target.raster && grid.elements.empty()) grid.elements = {grid.element};
  if (target.raster) {
    // A raster whose rows are too long to hold is computed and written tile by tile.
    const RasterTiles tiles = RasterTilesOf(*target.raster, axes.columns, grid.elements.size());
    grid.tile_rows = tiles.rows;
    grid.tile_columns = tiles.columns;
  }
  Failure failure = target.raster ? WriteRaster(context, axes, grid, dates, target, path, range)
                                  : WriteTextFile(context, axes, grid, dates, target.text, path);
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
  GridDates dates;
  if (const int status = ResolveTarget(context, options, target); status != kExitOk) return status;
  if (const int status = ResolveCrs(io, options, target); status != kExitOk) return status;
  if (const int status = ResolveGrid(context, options, target.epsg, axes, grid); status != kExitOk)
    return status;
  if (const int status = ResolveDates(context, options, target,
                                      std::max<std::size_t>(1, grid.elements.size()), dates);
      status != kExitOk)
    return status;
  // -o, or standard output without it.
  std::vector<OutputOption> files;
  if (!options.output.empty()) files.push_back({"-o", options.output});
  if (options.qml && !target.raster) {
    PrintError(io, "--qml: only a raster (-o FILE.tif or FILE.nc) has a QGIS style");
    return kExitUsage;
  }
  const std::string style = options.qml ? StylePathOf(options.output) : "";
  if (options.qml) files.push_back({"--qml", style});
  if (Failure failure = CheckOutputs(context, files, options.output.empty()))
    return Report(io, failure);
  ValueRange range{std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()};
  const Failure failure =
      options.output.empty()
          ? Shown(WriteText(context, axes, grid, dates, target.text, io.out), io.out,
                  options.output)
          : WriteOutput(context, target, axes, grid, dates, options.output, range);
  if (failure) return Report(io, failure);
  if (options.qml) {
    // The style is written once the raster is in place, as a file of its own.
    const ElementInfo& first = *grid.elements.front();
    const bool any = range.min <= range.max;
    OutputFile file;
    std::string error;
    if (!file.Open(style, error) ||
        !(file.Stream() << RasterStyle(first, any ? range.min : 0, any ? range.max : 0)) ||
        !file.Commit(error))
      return Report(io, {FailureKind::kOutputWrite,
                         (error.empty() ? "cannot write " + style : error) + "; " + options.output +
                             " was written",
                         0});
  }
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
  command
      ->add_option("--region", options.region,
                   "West/east/south/north bounds in degrees, e.g. 73/135/18/54 (longitudes -180 "
                   "to 360; write --region=-10/20/-35/-20 when it starts with a minus); with "
                   "--crs, XMIN/XMAX/YMIN/YMAX in the projection's metres")
      ->type_name("W/E/S/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            // Of either form here; which one is asked for is known once --crs is.
            const RegionResult parsed = ParseRegion(text);
            if (!parsed.malformed || ParseProjectedRegion(text).ok()) return std::string();
            return parsed.error + " (with --crs: XMIN/XMAX/YMIN/YMAX in metres)";
          },
          ""))
      ->required();
  command
      ->add_option("--step", options.step,
                   "Grid spacing in degrees (with --crs, metres); nodes from the north-west "
                   "corner up to the east and south edges")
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
  command->add_flag("--cog", options.cog,
                    "A GeoTIFF as a Cloud-Optimized GeoTIFF: tiles of 512 nodes, overviews (each "
                    "node of an overview a node of the grid), DEFLATE with the floating-point "
                    "predictor");
  command
      ->add_option("--crs", options.crs,
                   "A grid on a projection: EPSG:CODE of a UTM zone (326xx north, 327xx south), "
                   "a polar stereographic grid (3413, 3031, 3995, 5041, 5042) or Web Mercator "
                   "(3857); --region and --step are then in its metres, each node's longitude "
                   "and latitude come from PROJ; declination stays from true north, grid_variation "
                   "is from the "
                   "projection's grid north")
      ->type_name("EPSG:CODE");
  command->add_flag("--qml", options.qml,
                    "With a raster: also its QGIS style beside it (FILE.qml for FILE.tif), the "
                    "first band as a pseudocolour ramp in the map's colours, 0 in the agonic "
                    "line's colour");
  AddFieldModelOptions(*command, options.field);
  auto* from = command
                   ->add_option("--from", options.from,
                                "A grid on several dates: the first, YYYY-MM-DD (with --to; "
                                "instead of --date); a GeoTIFF gets a band per date and element, "
                                "date-major, a NetCDF file a time dimension, CSV and JSON Lines a "
                                "date column")
                   ->type_name("DATE")
                   ->check(DateCheck());
  auto* to = command->add_option("--to", options.to, "The last date, YYYY-MM-DD (included)")
                 ->type_name("DATE")
                 ->check(DateCheck());
  auto* step = command
                   ->add_option("--date-step", options.date_step,
                                "The step between dates from --from: 30d, 6m or 10y (default 1y)")
                   ->type_name("STEP")
                   ->check(DateStepCheck());
  TieDateRangeOptions(from, to, step);
  AddThreadsOption(*command, options.threads);
}

}  // namespace kelvor::cli
