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

// The axes and the computation's options from the command line; kExitOk or the status after
// printing the message.
int ResolveGrid(const CommandContext& context, const GridCommandOptions& options, GridAxes& axes,
                GridOptions& grid) {
  const Io& io = context.io;
  if (context.global.FormatGiven() && context.global.format == "text") {
    PrintError(io, "--format: grid writes csv or json, not text (see --help)");
    return kExitUsage;
  }
  const RegionResult region = ParseRegion(options.region);
  if (!region.ok()) {
    PrintError(io, region.error);
    return kExitFailure;
  }
  std::string error;
  const double step = ParseNumber(options.step, "step").value;
  if (!GridAxesOf(region.region, step, axes, error) ||
      !RegionHoldsStep(region.region, step, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  grid.source = context.global.Source();
  if (!ResolveModel(io, context.global, options.field.model, grid.model)) return kExitUsage;
  grid.element = FindElement(options.element);
  grid.threads = options.threads;
  grid.strict = context.global.strict;
  return ResolveField(io, options.field, grid.defaults) ? kExitOk : kExitFailure;
}

// Writes the grid's rows: the field record cut down to the point, how it was computed and one
// element.
class GridWriter {
 public:
  GridWriter(std::ostream& out, Format format, const GridAxes& axes, const GridOptions& grid)
      : m_out(out),
        m_format(format),
        m_axes(axes),
        m_grid(grid),
        m_heightRefCell(TextCell(std::string(HeightRefName(grid.defaults.height_ref)), format)) {}

  // The nodes of a piece of row `row` from firstColumn, after the header row the first time;
  // false when the output failed.
  bool Write(const GridResult& result, int row, int firstColumn,
             const std::vector<GridNode>& nodes) {
    if (!m_started) {
      if (m_format == Format::kCsv) m_out << Header() << '\n';
      m_modelCell = ModelCell(result.model, m_format);
      m_started = true;
    }
    m_text.clear();
    const double latitude = m_axes.Latitude(row);
    RowWriter writer(m_text, m_format);
    for (std::size_t column = 0; column < nodes.size(); ++column) {
      const GridNode& node = nodes[column];
      writer.Number(field_key::kLatitude, latitude);
      writer.Number(field_key::kLongitude,
                    m_axes.Longitude(firstColumn + static_cast<int>(column)));
      writer.Number(field_key::kHeight, m_grid.defaults.height);
      writer.Formatted(field_key::kHeightRef, m_heightRefCell);
      writer.Number(field_key::kDecimalYear, result.decimal_year);
      writer.Number(m_grid.element->name, node.value);
      writer.Number(field_key::kGeoidHeight, node.geoid_height);
      writer.Formatted(field_key::kModel, m_modelCell);
      writer.End();
    }
    m_out << m_text;
    return static_cast<bool>(m_out);
  }

 private:
  std::string Header() const {
    std::string header;
    for (const std::string_view key :
         {field_key::kLatitude, field_key::kLongitude, field_key::kHeight, field_key::kHeightRef,
          field_key::kDecimalYear, m_grid.element->name, field_key::kGeoidHeight,
          field_key::kModel})
      header += (header.empty() ? "" : ",") + std::string(key);
    return header;
  }

  std::ostream& m_out;
  const Format m_format;
  const GridAxes& m_axes;
  const GridOptions& m_grid;
  const std::string m_heightRefCell;
  bool m_started = false;   // the header (CSV) and the model's cell are made
  std::string m_modelCell;  // the same model for every node, made with the first row
  std::string m_text;
};

int RunGridCommand(const CommandContext& context, const GridCommandOptions& options) {
  const Io& io = context.io;
  GridAxes axes;
  GridOptions grid;
  if (const int status = ResolveGrid(context, options, axes, grid); status != kExitOk)
    return status;
  GridWriter writer(io.out, context.global.format == "json" ? Format::kJson : Format::kCsv, axes,
                    grid);
  GridResult result;
  const GridPieceSink sink = [&](int row, int firstColumn, const std::vector<GridNode>& nodes) {
    return writer.Write(result, row, firstColumn, nodes);
  };
  ComputeGrid(axes, grid, sink, result);
  io.out.flush();
  if (!result.ok) {
    Failure shown = result.failure;
    if (shown.kind == FailureKind::kOutputWrite) {
      const auto* buffer = dynamic_cast<const FdOutputBuffer*>(io.out.rdbuf());
      shown.message =
          "cannot write standard output" + (buffer != nullptr && buffer->Error() != 0
                                                ? std::string(": ") + std::strerror(buffer->Error())
                                                : std::string());
    }
    return Report(io, shown);
  }
  for (const auto& warning : GridWarnings(result)) PrintWarning(io, warning);
  return kExitOk;
}

}  // namespace

void AddGridCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "grid",
      "One field element on a regular longitude/latitude grid, streamed as CSV (default) or JSON "
      "Lines: rows from north to south, west to east within a row",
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
  AddElementOption(*command, options.element,
                   "The element: declination (default), inclination, total_intensity, "
                   "horizontal_intensity, north, east, down, grid_variation or one of their "
                   "*_rate yearly changes");
  AddFieldModelOptions(*command, options.field);
  AddThreadsOption(*command, options.threads);
}

}  // namespace kelvor::cli
