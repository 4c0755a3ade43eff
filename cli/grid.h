// A field element on a regular longitude/latitude grid: the region and element a user names, the
// grid's nodes, and their computation on every core, handed out row by row in order.
//
// Rows run from north to south (the first row is the region's north edge), and within a row the
// longitudes run from west to east, as in an image and in GMT's grids. A node is computed by
// ComputePoint, so a grid value is exactly what `field` gives for that point.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "field_options.h"
#include "models.h"
#include "point.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kelvor::cli {

// A longitude/latitude box, degrees: west < east (longitudes in [-180, 360], at most 360 apart),
// south < north (in [-90, 90]).
struct Region {
  double west = -180;
  double east = 180;
  double south = -90;
  double north = 90;
};

struct RegionResult {
  Region region;
  std::string error;       // empty on success
  bool malformed = false;  // true: not W/E/S/N; false with an error: values out of range
  bool ok() const { return error.empty(); }
};

// "W/E/S/N" as GMT's -R writes it, each bound in any form ParseCoordinate takes ("73/135/18/54",
// "73E/135E/18N/54N", "-10.5/20/-35/-20").
RegionResult ParseRegion(std::string_view text);

// One of the FieldElements values: its name (the JSON key), unit and how to read it.
struct ElementInfo {
  std::string_view name;   // "declination"
  std::string_view label;  // "Declination", for people
  std::string_view unit;   // "deg", "nT", "deg/yr", "nT/yr"
  std::string_view sense;  // the sign convention, "east positive"; empty when none applies
  double FieldElements::*value;
  // An angle on the whole circle, taken into (-180, 180]: it jumps by 360 degrees where it
  // passes south (near the magnetic poles), and that jump is not a gradient of the field.
  bool wraps;
};

// The sixteen elements in FieldKeys order.
const std::vector<ElementInfo>& Elements();
// The element named `name`, or nullptr.
const ElementInfo* FindElement(std::string_view name);

// The nodes of a grid: columns from west to east, rows from north to south, each a fixed step
// apart; node (row, column) is at west + column * lon_step, north - row * lat_step (kept within
// the region's east and south edges, which a last step rounded up would pass by an ulp).
//
// When the west and north edges and the steps are whole numbers of a decimal unit (10^-decimals
// degrees, as numbers typed in decimals are), each node is that sum in whole units, divided once
// by 10^decimals: it is the double nearest the decimal it names and prints as that decimal
// (-127.7, not the -127.69999999999999 that adding 0.1 a thousand times gives).
struct GridAxes {
  double west = 0;
  double north = 0;
  double east_limit = 0;
  double south_limit = 0;
  double lon_step = 1;  // degrees
  double lat_step = 1;  // degrees
  int columns = 0;
  int rows = 0;
  // The decimal unit, or -1 when the nodes are computed in doubles (a step fitted to a region).
  int decimals = -1;
  std::int64_t west_units = 0;
  std::int64_t north_units = 0;
  std::int64_t lon_step_units = 0;
  std::int64_t lat_step_units = 0;
  double units_per_degree = 1;  // 10^decimals

  double Longitude(int column) const {
    if (decimals < 0) return std::min(west + column * lon_step, east_limit);
    return std::min(static_cast<double>(west_units + column * lon_step_units) / units_per_degree,
                    east_limit);
  }
  double Latitude(int row) const {
    if (decimals < 0) return std::max(north - row * lat_step, south_limit);
    return std::max(static_cast<double>(north_units - row * lat_step_units) / units_per_degree,
                    south_limit);
  }
  std::uint64_t Nodes() const {
    return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
  }
};

// The grid of `step` degrees from the region's north-west corner: every node whose longitude is
// at most east and whose latitude is at least south (the east and south edges are nodes when the
// step divides the region). False, with a message, when the step is not a positive number or the
// grid would have more than 2^31 - 1 columns or rows.
bool GridAxesOf(const Region& region, double step, GridAxes& axes, std::string& error);

// False, with a message, when a side of the region is shorter than the step: such a grid would
// be one node wide (or a map of no width), not the region asked for.
bool RegionHoldsStep(const Region& region, double step, std::string& error);

// The grid with the region's four edges as nodes and steps of at most `step`: each axis is
// divided into the fewest equal steps not longer than it (for a picture, which must cover the
// region).
bool FittedGridAxes(const Region& region, double step, GridAxes& axes, std::string& error);

// One computed node: what the grid and map commands keep of ComputePoint's result (three
// numbers, so that the rows in flight stay small).
struct GridNode {
  double value = 0;                 // the element of GridOptions::element
  double horizontal_intensity = 0;  // nT, for the compass zones
  double geoid_height = 0;          // m: the EGM96 geoid height applied (0 above the ellipsoid)
};

struct GridOptions {
  DataSource source;
  ModelChoice model;  // auto: the model of the grid's date (one date, so one model)
  const ElementInfo* element = nullptr;  // the element each node keeps; nullptr: declination
  FieldDefaults defaults;                // height, its reference and the date of every node
  unsigned threads = 0;                  // worker threads; 0: one per core
  bool strict = false;                   // a warning at a node stops the grid as an error
  // When it holds a non-zero signal number, the computation stops as soon as it can.
  const std::atomic<int>* cancel = nullptr;
};

struct GridResult {
  bool ok = false;
  std::string error;  // one line naming the node, when !ok and not cancelled
  int signal = 0;     // the signal that cancelled the computation, or 0
  double decimal_year = 0;
  ModelInfo model;
  std::uint64_t nodes = 0;       // handed to the sink
  std::uint64_t caution = 0;     // nodes where the horizontal intensity is below 6000 nT
  std::uint64_t unreliable = 0;  // nodes where it is below 2000 nT
  std::optional<std::string> validity_warning;  // the date is outside the model's validity
  std::uint64_t outside_height = 0;             // nodes whose height is outside the model's domain
  std::optional<std::string> height_warning;    // set when outside_height > 0
};

// Receives a piece of row `row` (north to south): the nodes of consecutive columns from
// `first_column`, west to east, in row and column order, on the calling thread; returning false
// stops the computation (an output that cannot be written). A piece has at most 65,536 nodes and
// at most 1,000,000 / (threads + 1); a row that fits comes whole.
using GridPieceSink =
    std::function<bool(int row, int first_column, const std::vector<GridNode>& nodes)>;

// Receives row `row` (north to south) with one node per column, in row order, on the calling
// thread; returning false stops the computation (an output that cannot be written).
using GridRowSink = std::function<bool(int row, const std::vector<GridNode>& nodes)>;

// Computes every node of axes with options' model, date and height into result (whose model and
// decimal_year are set before the first piece reaches the sink) and returns result.ok. Worker
// threads (each with its own calculator) take whole rows, or pieces of long rows; the calling
// thread hands them to sink in order. At most four pieces per thread, and fewer when pieces are
// long (about a million nodes in all, but always one piece per thread and one more), are held at
// once, so memory grows neither with the number of rows nor with their length.
// The first node that fails (in row order) stops the computation with a message naming it; so
// does the first warning under options.strict (the date outside the model's validity before any
// row).
bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridPieceSink& sink,
                 GridResult& result);

// The same, handing whole rows to sink: a row is gathered from its pieces, so this holds one row
// more (for a map, whose nodes are bounded).
bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridRowSink& sink,
                 GridResult& result);

// ---- Shared by the grid and map commands ----

// What RunCli hands to the commands registered from outside commands.cpp: the streams, the
// global options (read when the command runs, after parsing) and the action to set.
struct CommandContext {
  const Io& io;
  const std::string& data_dir;
  const std::string& cof;
  const std::string& format;
  const CLI::Option* format_option;  // --format; count() > 0 when given
  const bool& strict;
  std::function<int()>& action;
};

// The date, height and model options as typed (--date | --decimal-year, --height, --height-ref,
// --model).
struct GridFieldOptions : FieldOptions {
  std::string model = "auto";
};

void AddGridFieldOptions(CLI::App& command, GridFieldOptions& options);

// The date and height resolved (the date defaults to today); false with one line in error
// otherwise.
bool ResolveGridField(const GridFieldOptions& options, FieldDefaults& defaults, std::string& error);

// "2026-01-15" for a calendar date, "decimal year 2026.5" otherwise.
std::string DateText(const FieldDefaults& defaults, double decimalYear);

// "kelvor-cli: error: ..." and "kelvor-cli: warning: ..." on io.err.
void PrintError(const Io& io, const std::string& message);
void PrintWarning(const Io& io, const std::string& message);

// The warnings of a finished grid for standard error: the date outside the model's validity, how
// many nodes are at a height outside the model's domain and how many have a weak horizontal
// field.
std::vector<std::string> GridWarnings(const GridResult& result);

// Registers `kelvor-cli grid`.
void AddGridCommand(CLI::App& app, const CommandContext& context);

}  // namespace kelvor::cli
