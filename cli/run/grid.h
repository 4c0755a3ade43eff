// A field element on a regular longitude/latitude grid, computed on every core and handed out
// row by row in order.
//
// Rows run from north to south (the first row is the region's north edge), and within a row the
// longitudes run from west to east, as in an image and in GMT's grids. A node is computed by
// ComputePoint, so a grid value is exactly what `field` gives for that point.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/library.h"
#include "format/records.h"
#include "geomag/elements.h"
#include "geomag/field_defaults.h"
#include "geomag/field_session.h"
#include "geomag/grid_axes.h"
#include "geomag/grid_nodes.h"
#include "geomag/point.h"

namespace kelvor::cli {

struct GridOptions {
  DataSource source;
  CatalogueChoice model;  // auto: the model of the grid's date (one date, so one model)
  const ElementInfo* element = nullptr;  // the element each node keeps; nullptr: declination
  // Elements whose values each node hands to a piece sink besides (none: only `element`).
  std::vector<const ElementInfo*> elements;
  FieldDefaults defaults;  // height, its reference and the date of every node
  unsigned threads = 0;    // worker threads; 0: one per core
  bool strict = false;     // a warning at a node stops the grid as an error
  // When it holds a non-zero signal number, the computation stops as soon as it can.
  const std::atomic<int>* cancel = nullptr;
  // When both are above zero, the nodes are handed out tile by tile instead of row by row: the
  // rows in bands of tile_rows (the last band may have fewer), each band as pieces of
  // tile_columns nodes (the last piece of a row may be shorter), the pieces of a band's first
  // columns row after row, then those of its next columns. A raster whose rows are too long to
  // hold whole (a tiled GeoTIFF) is written one tile at a time.
  int tile_rows = 0;
  int tile_columns = 0;
  // One date of a grid on several dates, as text: each row names its date (defaults.date) in a
  // date column after height_ref, and a date after the first (continued) writes no CSV header.
  bool date_column = false;
  bool continued = false;
};

struct GridResult {
  bool ok = false;
  // When !ok: kData (a node, named; the model, the date or data files that cannot be used),
  // kOutputWrite ("the output could not be written": the sink refused), kResources (no thread),
  // or kInterrupted (a stop signal, in signal).
  Failure failure;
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
// `first_column`, west to east, in row and column order (or tile by tile, see
// GridOptions::tile_rows), on the calling thread; returning false
// stops the computation (an output that cannot be written). A piece has at most 65,536 nodes and
// at most 1,000,000 / (threads + 1) (fewer with GridOptions::elements); a row that fits comes
// whole. values holds GridOptions::elements of each node, node after node.
using GridPieceSink =
    std::function<bool(int row, int first_column, const std::vector<GridNode>& nodes,
                       const std::vector<double>& values)>;

// Receives row `row` (north to south) with one node per column, in row order, on the calling
// thread; returning false stops the computation (an output that cannot be written).
using GridRowSink = std::function<bool(int row, const std::vector<GridNode>& nodes)>;

// Formats a computed piece (as a GridPieceSink gets it) as text, appended to text, on the worker
// thread that computed it: several workers call it at once, so it changes nothing it shares.
using GridPieceFormat =
    std::function<void(int row, int first_column, const std::vector<GridNode>& nodes,
                       const std::vector<double>& values, std::string& text)>;

// A grid written as text: each worker formats the pieces it computes, and the calling thread only
// hands their text to the sink in order, so that the formatting of millions of rows is spread
// over every core.
struct GridText {
  // Makes the formatter once the grid's model and decimal year are known (in result), before the
  // first worker starts.
  std::function<GridPieceFormat(const GridResult& result)> format;
  // Receives the text of each piece in row and column order on the calling thread; returning
  // false stops the computation (an output that cannot be written).
  std::function<bool(std::string_view text)> sink;
  // About how many bytes of text a node makes: the pieces in flight are cut so that their text
  // stays near the memory the nodes alone would take.
  std::size_t bytes_per_node = 0;
};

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

// The same, formatted on the workers and handed to text.sink as text, piece after piece.
bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridText& text,
                 GridResult& result);

// The grid as `grid` writes it to out: CSV rows after their header, or JSON lines, each the
// field record cut down to a node (latitude, longitude, height, height_ref, decimal_year, the
// elements of options, geoid_height, model). The header goes out with the first piece, so that a
// grid that fails before its first row writes nothing. axes, options and out must outlive the
// computation; the sink is false once out has failed.
GridText GridRowsText(Format format, const GridAxes& axes, const GridOptions& options,
                      std::ostream& out);

// What every node of a grid of options is computed with and keeps.
GridNodeSettings NodeSettingsOf(const GridOptions& options);

// The warnings of a finished grid for standard error: the date outside the model's validity, how
// many nodes are at a height outside the model's domain and how many have a weak horizontal
// field.
std::vector<std::string> GridWarnings(const GridResult& result);

}  // namespace kelvor::cli
