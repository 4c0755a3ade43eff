// `kelvor-cli grid`: one field element on a regular longitude/latitude grid, streamed as CSV or
// JSON Lines.
#include <cstring>
#include <ostream>
#include <thread>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "core/field_rows.h"
#include "run/files.h"
#include "run/grid.h"

namespace kelvor::cli {
namespace {

struct GridCommandOptions {
  std::string region;
  std::string step;
  std::string element = "declination";
  FieldModelOptions field;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

int RunGridCommand(const CommandContext& context, const GridCommandOptions& options) {
  const Io& io = context.io;
  const bool json = context.global.format == "json";
  if (context.global.FormatGiven() && context.global.format == "text") {
    PrintError(io, "--format: grid writes csv or json, not text (see --help)");
    return kExitUsage;
  }
  const RegionResult region = ParseRegion(options.region);
  if (!region.ok()) {
    PrintError(io, region.error);
    return kExitFailure;
  }
  GridAxes axes;
  std::string error;
  const double step = ParseNumber(options.step, "step").value;
  if (!GridAxesOf(region.region, step, axes, error) ||
      !RegionHoldsStep(region.region, step, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  const ElementInfo* element = FindElement(options.element);
  GridOptions grid;
  grid.source = context.global.Source();
  if (!ResolveModelChoice(options.field.model, grid.source, grid.model, error)) {
    PrintError(io, error);
    return kExitUsage;
  }
  grid.element = element;
  grid.threads = options.threads;
  grid.strict = context.global.strict;
  if (!ResolveFieldOptions(options.field, grid.defaults, error)) {
    PrintError(io, error);
    return kExitFailure;
  }

  const auto& keys = FieldKeys();
  // The rows are the field record cut down to the point, how it was computed and one element.
  std::string header;
  for (const std::string_view key :
       {keys[0], keys[1], keys[2], keys[3], keys[4], element->name, keys[21], keys[22]})
    header += (header.empty() ? "" : ",") + std::string(key);
  bool headerWritten = false;
  const Format format = json ? Format::kJson : Format::kCsv;
  const std::string heightRefCell =
      TextCell(std::string(HeightRefName(grid.defaults.height_ref)), format);
  std::string modelCell;  // the same model for every node, made with the first row
  std::string text;
  GridResult result;
  const GridPieceSink sink = [&](int row, int firstColumn, const std::vector<GridNode>& nodes) {
    if (!headerWritten) {
      if (!json) io.out << header << '\n';
      modelCell = ModelCell(result.model, format);
      headerWritten = true;
    }
    text.clear();
    const double latitude = axes.Latitude(row);
    RowWriter writer(text, format);
    for (std::size_t column = 0; column < nodes.size(); ++column) {
      const GridNode& node = nodes[column];
      writer.Number(keys[0], latitude);
      writer.Number(keys[1], axes.Longitude(firstColumn + static_cast<int>(column)));
      writer.Number(keys[2], grid.defaults.height);
      writer.Formatted(keys[3], heightRefCell);
      writer.Number(keys[4], result.decimal_year);
      writer.Number(element->name, node.value);
      writer.Number(keys[21], node.geoid_height);
      writer.Formatted(keys[22], modelCell);
      writer.End();
    }
    io.out << text;
    return static_cast<bool>(io.out);
  };
  ComputeGrid(axes, grid, sink, result);
  io.out.flush();
  if (!result.ok) {
    std::string message = result.error;
    if (message == "the output could not be written") {
      const auto* writer = dynamic_cast<const FdOutputBuffer*>(io.out.rdbuf());
      message =
          "cannot write standard output" + (writer != nullptr && writer->Error() != 0
                                                ? std::string(": ") + std::strerror(writer->Error())
                                                : std::string());
    }
    PrintError(io, message);
    return kExitFailure;
  }
  for (const auto& warning : GridWarnings(result)) PrintWarning(io, warning);
  return kExitOk;
}

}  // namespace

void AddGridCommand(CLI::App& app, const CommandContext& context) {
  auto options = std::make_shared<GridCommandOptions>();
  auto* command = app.add_subcommand(
      "grid",
      "One field element on a regular longitude/latitude grid, streamed as CSV (default) or JSON "
      "Lines: rows from north to south, west to east within a row");
  AddRegionOption(*command, options->region,
                  "West/east/south/north bounds in degrees, e.g. 73/135/18/54 (longitudes -180 to "
                  "360; write --region=-10/20/-35/-20 when it starts with a minus)")
      ->required();
  command
      ->add_option("--step", options->step,
                   "Grid spacing in degrees; nodes from the north-west corner up to the east "
                   "and south edges")
      ->required()
      ->type_name("DEG")
      ->check(NumberCheck("step"));
  AddElementOption(*command, options->element,
                   "The element: declination (default), inclination, total_intensity, "
                   "horizontal_intensity, north, east, down, grid_variation or one of their "
                   "*_rate yearly changes");
  AddFieldModelOptions(*command, options->field);
  AddThreadsOption(*command, options->threads);
  SetAction(*command, context, options, RunGridCommand);
}

}  // namespace kelvor::cli
