#include "run/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <thread>

#include "core/library.h"
#include "format/field_rows.h"
#include "run/ordered_pool.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// Nodes computed ahead of the sink, as a target: pieces in flight are cut to this many nodes (24
// MB of GridNode) but never below one piece per thread and one more. A grid that keeps several
// elements of each node, or the text of each node, holds as many bytes, so fewer nodes
// (NodesInFlight).
constexpr std::uint64_t kNodesInFlight = 1'000'000;

// The column naming each row's date in a grid on several dates.
constexpr std::string_view kDateKey = "date";
// The columns of a projected node's easting and northing, metres.
constexpr std::string_view kXKey = "x";
constexpr std::string_view kYKey = "y";

std::uint64_t NodesInFlight(std::size_t elements, std::size_t textBytes) {
  constexpr std::uint64_t kNodeBytes = sizeof(GridNode);
  return kNodesInFlight * kNodeBytes / (kNodeBytes + sizeof(double) * elements + textBytes);
}

// The longest piece of a row a worker computes at once. A row longer than this (a whole circle of
// longitudes at a very fine step has tens of millions of nodes) is cut into pieces, so that the
// memory a grid takes depends neither on its rows' length nor on their number.
constexpr std::uint64_t kMaxPieceNodes = 65'536;

// How the rows of axes are cut into pieces of at most kMaxPieceNodes, and fewer when many threads
// share the nodes in flight: pieces of one row are of equal length but the last.
struct Pieces {
  int per_row = 1;
  int length = 0;  // nodes, the last piece of a row may be shorter
  std::int64_t total = 0;
};

Pieces PiecesOf(const GridAxes& axes, unsigned threads, std::uint64_t nodesInFlight,
                int tileColumns) {
  const std::uint64_t columns = static_cast<std::uint64_t>(std::max(1, axes.columns));
  const std::uint64_t longest =
      std::clamp<std::uint64_t>(nodesInFlight / (threads + 1ull), 1, kMaxPieceNodes);
  Pieces pieces;
  if (tileColumns > 0) {
    // A tile's width, whatever the threads.
    pieces.length = static_cast<int>(std::min<std::uint64_t>(columns, tileColumns));
    pieces.per_row = static_cast<int>((columns + pieces.length - 1) / pieces.length);
  } else {
    pieces.per_row = static_cast<int>((columns + longest - 1) / longest);
    pieces.length = static_cast<int>((columns + pieces.per_row - 1) / pieces.per_row);
  }
  pieces.total = static_cast<std::int64_t>(pieces.per_row) * std::max(0, axes.rows);
  return pieces;
}

int WindowPieces(const Pieces& pieces, unsigned threads, std::uint64_t nodesInFlight) {
  const std::uint64_t byNodes =
      nodesInFlight / std::max<std::uint64_t>(1, static_cast<std::uint64_t>(pieces.length));
  const std::uint64_t window =
      std::clamp<std::uint64_t>(byNodes, threads + 1, 4 * static_cast<std::uint64_t>(threads));
  return static_cast<int>(window);
}

// The tile width of options, or 0 when the grid goes row by row.
int TileColumns(const GridOptions& options) {
  return options.tile_rows > 0 && options.tile_columns > 0 ? options.tile_columns : 0;
}

struct PieceResult {
  std::int64_t piece = 0;
  std::vector<GridNode> nodes;
  std::vector<double> values;  // GridOptions::elements of each node, node after node
  std::string text;            // the nodes formatted, when the grid is written as text
  std::string error;           // set: the piece stopped at a node that failed
  std::uint64_t caution = 0;
  std::uint64_t unreliable = 0;
  std::uint64_t outside_height = 0;
};

using GridPool = OrderedPool<std::int64_t, PieceResult>;

// The pieces of one grid, computed on the pool's workers and handed to the sink in order on the
// calling thread.
class GridRun {
 public:
  // geoid: the grid of EGM96 geoid heights every worker reads (read once before they start).
  // format, when given, formats each piece on its worker (textBytes about, per node).
  GridRun(const GridAxes& axes, const GridOptions& options, unsigned threads,
          const GeoidGrid& geoid, const GridPieceFormat* format, std::size_t textBytes)
      : m_axes(axes),
        m_options(options),
        m_geoid(geoid),
        m_settings(NodeSettingsOf(options)),
        m_format(format),
        m_pieces(PiecesOf(axes, threads, NodesInFlight(options.elements.size(), textBytes),
                          TileColumns(options))),
        m_tileRows(TileColumns(options) > 0 ? options.tile_rows : 0),
        m_pool(threads,
               static_cast<std::size_t>(WindowPieces(
                   m_pieces, threads, NodesInFlight(options.elements.size(), textBytes))),
               options.cancel, [this](std::string& error) { return SetUpWorker(error); }) {}

  // Hands a computed piece on (to a piece sink, or its text to a text sink); false when the sink
  // refuses it.
  using Deliver = std::function<bool(const PieceResult& piece)>;
  // Computes every piece into deliver and result's counts; the failure, if any.
  Failure Run(const Deliver& deliver, GridResult& result);

  int Row(std::int64_t piece) const;
  int FirstColumn(std::int64_t piece) const;

 private:
  GridPool::Compute SetUpWorker(std::string& error);
  bool ComputePiece(FieldSession& models, const ModelCatalogue::Selection& model,
                    std::int64_t piece, PieceResult& result) const;
  // Counts the piece into result and hands it to sink; false when the sink refuses it.
  bool Take(const PieceResult& piece, const Deliver& deliver, GridResult& result);

  const GridAxes& m_axes;
  const GridOptions& m_options;
  const GeoidGrid& m_geoid;
  const GridNodeSettings m_settings;
  const GridPieceFormat* const m_format;  // nullptr: the pieces go on as nodes
  const Pieces m_pieces;
  const int m_tileRows;     // 0: row by row
  std::string m_nodeError;  // the first failed node's message
  GridPool m_pool;          // last: its threads stop before the members they use go
};

// Row by row, or tile by tile: within a band of m_tileRows rows (every band but the last is
// full), the pieces of one column block row after row.
int GridRun::Row(std::int64_t piece) const {
  if (m_tileRows == 0) return static_cast<int>(piece / m_pieces.per_row);
  const std::int64_t band = piece / (static_cast<std::int64_t>(m_pieces.per_row) * m_tileRows);
  const std::int64_t top = band * m_tileRows;
  const std::int64_t rows = std::min<std::int64_t>(m_tileRows, m_axes.rows - top);
  const std::int64_t within = piece - top * m_pieces.per_row;
  return static_cast<int>(top + within % rows);
}

int GridRun::FirstColumn(std::int64_t piece) const {
  if (m_tileRows == 0) return static_cast<int>(piece % m_pieces.per_row) * m_pieces.length;
  const std::int64_t band = piece / (static_cast<std::int64_t>(m_pieces.per_row) * m_tileRows);
  const std::int64_t top = band * m_tileRows;
  const std::int64_t rows = std::min<std::int64_t>(m_tileRows, m_axes.rows - top);
  const std::int64_t within = piece - top * m_pieces.per_row;
  return static_cast<int>(within / rows) * m_pieces.length;
}

GridPool::Compute GridRun::SetUpWorker(std::string& error) {
  auto models = std::make_shared<FieldSession>(m_options.source, m_options.model);
  double decimalYear = 0;
  const auto* model =
      models->OpenAndSelect(m_options.defaults, decimalYear, error, /*needGeoid=*/false);
  if (model == nullptr) return {};
  // The function holds the models, so that the selected model lives as long as it.
  return [this, models, model](std::int64_t piece, PieceResult& result) {
    return ComputePiece(*models, *model, piece, result);
  };
}

bool GridRun::ComputePiece(FieldSession& models, const ModelCatalogue::Selection& model,
                           std::int64_t piece, PieceResult& result) const {
  const int first = FirstColumn(piece);
  const int end = static_cast<int>(
      std::min<std::int64_t>(m_axes.columns, static_cast<std::int64_t>(first) + m_pieces.length));
  result.piece = piece;
  result.text.clear();
  result.error.clear();
  result.caution = result.unreliable = result.outside_height = 0;
  GridNodeCounts counts;
  if (!ComputeGridNodes(models.Calculator(), model, m_geoid, m_axes, m_settings, Row(piece), first,
                        end, result.nodes, result.values, counts, result.error))
    return false;
  result.caution = counts.caution;
  result.unreliable = counts.unreliable;
  result.outside_height = counts.outside_height;
  // The text of the piece, made here on the worker: the calling thread only copies it out.
  if (m_format != nullptr) (*m_format)(Row(piece), first, result.nodes, result.values, result.text);
  return true;
}

bool GridRun::Take(const PieceResult& piece, const Deliver& deliver, GridResult& result) {
  if (!piece.error.empty()) {
    m_nodeError = piece.error;  // the pool stops after this piece
    return true;
  }
  result.caution += piece.caution;
  result.unreliable += piece.unreliable;
  result.outside_height += piece.outside_height;
  if (!deliver(piece)) return false;
  result.nodes += piece.nodes.size();
  return true;
}

Failure GridRun::Run(const Deliver& deliver, GridResult& result) {
  m_pool.StartWorkers();
  // The calling thread pushes the pieces (their numbers) as the window has room, and takes
  // their results in order.
  std::int64_t pushed = 0;
  const auto feed = [&] {
    while (pushed < m_pieces.total && m_pool.HasRoom()) m_pool.Push(pushed++);
    if (pushed == m_pieces.total) m_pool.Close();
  };
  const StopReason drained =
      m_pool.Drain([&](PieceResult& piece) { return Take(piece, deliver, result); }, feed);
  return m_pool.FailureOf(m_pool.Finish(drained), {FailureKind::kData, m_nodeError});
}

// The model and decimal year of the grid, chosen, loaded and checked once in models before any
// worker starts, so that a missing file, a refused model or (under --strict) an expired one stops
// the grid before its first row; false with result.failure set otherwise.
bool PrepareGrid(const GridOptions& options, FieldSession& models, GridResult& result) {
  std::string error;
  const auto* model = models.OpenAndSelect(options.defaults, result.decimal_year, error,
                                           options.defaults.NeedsGeoid());
  if (model == nullptr) {
    result.failure = {FailureKind::kData, error};
    return false;
  }
  result.model = model->info;
  if (!model->warning.empty()) result.validity_warning = model->warning;
  const std::string problem = GridModelProblem(NodeSettingsOf(options), *model);
  if (!problem.empty()) {
    result.failure = {FailureKind::kData, problem};
    return false;
  }
  return true;
}

// The grid of ComputeGrid, its pieces handed on by deliver; format (made with the model known,
// may be empty) formats each piece on its worker, textBytes about per node.
bool RunGrid(const GridAxes& axes, const GridOptions& options,
             const std::function<GridPieceFormat(const GridResult&)>& makeFormat,
             std::size_t textBytes,
             const std::function<bool(const GridRun&, const PieceResult&)>& deliver,
             GridResult& result) {
  result = GridResult{};
  // Its geoid grid serves every worker.
  FieldSession models(options.source, options.model);
  if (PrepareGrid(options, models, result)) {
    unsigned threads = options.threads;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t pieces =
        PiecesOf(axes, threads, NodesInFlight(options.elements.size(), textBytes),
                 TileColumns(options))
            .total;
    threads = static_cast<unsigned>(
        std::clamp<std::int64_t>(pieces, 1, static_cast<std::int64_t>(threads)));
    const GridPieceFormat format = makeFormat ? makeFormat(result) : GridPieceFormat{};
    GridRun run(axes, options, threads, models.Calculator().m_geoid, format ? &format : nullptr,
                textBytes);
    result.failure = run.Run([&](const PieceResult& piece) { return deliver(run, piece); }, result);
  }
  result.ok = !result.failure;
  if (result.ok)
    result.height_warning =
        GridHeightWarning(NodeSettingsOf(options), result.model.name,
                          {result.caution, result.unreliable, result.outside_height}, result.nodes);
  return result.ok;
}

// The text of the grid's rows: the field record cut down to the point, how it was computed and
// the elements asked for. Append is const and keeps no state, so that every worker formats its
// own pieces with one formatter.
class GridRowText {
 public:
  GridRowText(Format format, const GridAxes& axes, const GridOptions& grid,
              const GridResult& result)
      : m_format(format),
        m_axes(axes),
        m_grid(grid),
        m_decimalYear(result.decimal_year),
        m_heightRefCell(TextCell(std::string(HeightRefName(grid.defaults.height_ref)), format)),
        m_modelCell(ModelCell(result.model, format)),
        m_dateCell(grid.date_column && grid.defaults.date
                       ? TextCell(IsoDate(*grid.defaults.date), format)
                       : std::string()),
        m_nodeElement(NodeSettingsOf(grid).NodeElement().name) {}

  // Appends the rows of the nodes of a piece of row `row` from firstColumn to text.
  void Append(int row, int firstColumn, const std::vector<GridNode>& nodes,
              const std::vector<double>& values, std::string& text) const {
    const double y = m_axes.Latitude(row);
    RowWriter writer(text, m_format);
    const double* value = values.data();
    for (std::size_t column = 0; column < nodes.size(); ++column) {
      const GridNode& node = nodes[column];
      const double x = m_axes.Longitude(firstColumn + static_cast<int>(column));
      // A projected node's longitude and latitude, as it was computed at (it was, so it has
      // them), with its easting and northing beside them.
      double longitude = x, latitude = y;
      if (m_axes.to_geographic) m_axes.to_geographic(x, y, longitude, latitude, nullptr);
      writer.Number(field_key::kLatitude, latitude);
      writer.Number(field_key::kLongitude, longitude);
      if (m_axes.to_geographic) {
        writer.Number(kXKey, x);
        writer.Number(kYKey, y);
      }
      writer.Number(field_key::kHeight, m_grid.defaults.height);
      writer.Formatted(field_key::kHeightRef, m_heightRefCell);
      if (m_grid.date_column) writer.Formatted(kDateKey, m_dateCell);
      writer.Number(field_key::kDecimalYear, m_decimalYear);
      if (m_grid.elements.empty()) writer.Number(m_nodeElement, node.value);
      for (const ElementInfo* element : m_grid.elements) writer.Number(element->name, *value++);
      writer.Number(field_key::kGeoidHeight, node.geoid_height);
      writer.Formatted(field_key::kModel, m_modelCell);
      writer.End();
    }
  }

  // About the bytes of one row: the numbers at their longest (17 digits, sign, point and
  // exponent), the two cells, and in JSON Lines the keys.
  static std::size_t BytesPerNode(Format format, const GridOptions& grid) {
    const std::size_t numbers = 5 + std::max<std::size_t>(1, grid.elements.size());
    return numbers * 24 + 32 + (grid.date_column ? 24 : 0) + 48 +
           (format == Format::kJson ? 16 * (numbers + 3) : 0);
  }

 private:
  const Format m_format;
  const GridAxes& m_axes;
  const GridOptions& m_grid;
  const double m_decimalYear;
  const std::string m_heightRefCell;
  const std::string m_modelCell;         // the same model for every node
  const std::string m_dateCell;          // the date of every node, with GridOptions::date_column
  const std::string_view m_nodeElement;  // the element of a node without GridOptions::elements
};

// The CSV header row of the grid, with its line end.
std::string GridCsvHeader(const GridAxes& axes, const GridOptions& grid) {
  std::vector<std::string_view> keys = {field_key::kLatitude, field_key::kLongitude};
  if (axes.to_geographic) keys.insert(keys.end(), {kXKey, kYKey});
  keys.insert(keys.end(), {field_key::kHeight, field_key::kHeightRef});
  if (grid.date_column) keys.push_back(kDateKey);
  keys.push_back(field_key::kDecimalYear);
  if (grid.elements.empty()) keys.push_back(NodeSettingsOf(grid).NodeElement().name);
  for (const ElementInfo* element : grid.elements) keys.push_back(element->name);
  keys.insert(keys.end(), {field_key::kGeoidHeight, field_key::kModel});
  std::string header;
  for (const std::string_view key : keys) header += (header.empty() ? "" : ",") + std::string(key);
  return header + '\n';
}

}  // namespace

bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridPieceSink& sink,
                 GridResult& result) {
  return RunGrid(
      axes, options, {}, 0,
      [&](const GridRun& run, const PieceResult& piece) {
        return sink(run.Row(piece.piece), run.FirstColumn(piece.piece), piece.nodes, piece.values);
      },
      result);
}

bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridText& text,
                 GridResult& result) {
  return RunGrid(
      axes, options, text.format, text.bytes_per_node,
      [&](const GridRun&, const PieceResult& piece) { return text.sink(piece.text); }, result);
}

bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridRowSink& sink,
                 GridResult& result) {
  // The pieces of a row arrive in order; the row goes to the sink with its last piece.
  std::vector<GridNode> row;
  const GridPieceSink gather = [&](int index, int firstColumn, const std::vector<GridNode>& nodes,
                                   const std::vector<double>&) {
    if (firstColumn == 0 && static_cast<int>(nodes.size()) == axes.columns)
      return sink(index, nodes);
    if (firstColumn == 0) row.clear();
    row.insert(row.end(), nodes.begin(), nodes.end());
    if (static_cast<int>(row.size()) < axes.columns) return true;
    return sink(index, row);
  };
  return ComputeGrid(axes, options, gather, result);
}

GridText GridRowsText(Format format, const GridAxes& axes, const GridOptions& options,
                      std::ostream& out) {
  // The formatter every worker shares, made with the model; whether the header is out.
  struct State {
    std::optional<GridRowText> rows;
    bool started = false;
  };
  const auto state = std::make_shared<State>();
  GridText text;
  text.format = [state, format, &axes, &options](const GridResult& prepared) -> GridPieceFormat {
    state->rows.emplace(format, axes, options, prepared);
    return [state](int row, int firstColumn, const std::vector<GridNode>& nodes,
                   const std::vector<double>& values, std::string& piece) {
      state->rows->Append(row, firstColumn, nodes, values, piece);
    };
  };
  text.sink = [state, format, &axes, &options, &out](std::string_view piece) {
    if (!state->started && format == Format::kCsv && !options.continued)
      out << GridCsvHeader(axes, options);
    state->started = true;
    out << piece;
    return static_cast<bool>(out);
  };
  text.bytes_per_node = GridRowText::BytesPerNode(format, options);
  return text;
}

GridNodeSettings NodeSettingsOf(const GridOptions& options) {
  return {options.element, options.elements, options.defaults.height, options.defaults.height_ref,
          options.strict};
}

std::vector<std::string> GridWarnings(const GridResult& result) {
  return GridWarningTexts(result.validity_warning, result.height_warning,
                          {result.caution, result.unreliable, result.outside_height}, result.nodes);
}

}  // namespace kelvor::cli
