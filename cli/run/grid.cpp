#include "run/grid.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include "core/text.h"
#include "run/files.h"

namespace kelvor::cli {
namespace {

// How often waiting threads look at the cancel flag.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Nodes computed ahead of the sink, as a target: pieces in flight are cut to this many nodes (24
// MB of GridNode) but never below one piece per thread and one more.
constexpr std::uint64_t kNodesInFlight = 1'000'000;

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

Pieces PiecesOf(const GridAxes& axes, unsigned threads) {
  const std::uint64_t columns = static_cast<std::uint64_t>(std::max(1, axes.columns));
  const std::uint64_t longest =
      std::clamp<std::uint64_t>(kNodesInFlight / (threads + 1ull), 1, kMaxPieceNodes);
  Pieces pieces;
  pieces.per_row = static_cast<int>((columns + longest - 1) / longest);
  pieces.length = static_cast<int>((columns + pieces.per_row - 1) / pieces.per_row);
  pieces.total = static_cast<std::int64_t>(pieces.per_row) * std::max(0, axes.rows);
  return pieces;
}

int WindowPieces(const Pieces& pieces, unsigned threads) {
  const std::uint64_t byNodes =
      kNodesInFlight / std::max<std::uint64_t>(1, static_cast<std::uint64_t>(pieces.length));
  const std::uint64_t window =
      std::clamp<std::uint64_t>(byNodes, threads + 1, 4 * static_cast<std::uint64_t>(threads));
  return static_cast<int>(window);
}

std::string NodeName(double latitude, double longitude) {
  return "latitude " + Shortest(latitude) + ", longitude " + Shortest(longitude);
}

struct PieceResult {
  std::vector<GridNode> nodes;
  std::string error;  // set: the piece stopped at a node that failed
  std::uint64_t caution = 0;
  std::uint64_t unreliable = 0;
  std::uint64_t outside_height = 0;
};

class GridPipeline {
 public:
  GridPipeline(const GridAxes& axes, const GridOptions& options, double decimalYear,
               unsigned threads)
      : m_axes(axes),
        m_options(options),
        m_decimalYear(decimalYear),
        m_threads(threads),
        m_element(options.element != nullptr ? *options.element : Elements().front()),
        m_pieces(PiecesOf(axes, threads)),
        m_window(WindowPieces(m_pieces, threads)) {}

  void Run(const GridPieceSink& sink, GridResult& result);

 private:
  int CancelSignal() const { return m_options.cancel != nullptr ? m_options.cancel->load() : 0; }
  bool Stopping() const { return m_stop.load() || CancelSignal() != 0; }
  void Stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
  }
  void WorkerLoop();
  int Row(std::int64_t piece) const { return static_cast<int>(piece / m_pieces.per_row); }
  int FirstColumn(std::int64_t piece) const {
    return static_cast<int>(piece % m_pieces.per_row) * m_pieces.length;
  }
  void ComputePiece(CWMMCalculator& calculator, std::int64_t piece, PieceResult& result) const;

  const GridAxes& m_axes;
  const GridOptions& m_options;
  const double m_decimalYear;
  const unsigned m_threads;
  const ElementInfo& m_element;
  const Pieces m_pieces;
  const int m_window;  // pieces handed out but not yet passed to the sink

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::int64_t, PieceResult> m_done;
  std::int64_t m_next = 0;     // next piece to hand to a worker
  std::int64_t m_written = 0;  // pieces passed to the sink
  std::atomic<bool> m_stop{false};
  std::atomic<std::int64_t> m_firstFailed{INT64_MAX};
  std::string m_setupError;
};

void GridPipeline::ComputePiece(CWMMCalculator& calculator, std::int64_t piece,
                                PieceResult& result) const {
  const int first = FirstColumn(piece);
  const int end = static_cast<int>(
      std::min<std::int64_t>(m_axes.columns, static_cast<std::int64_t>(first) + m_pieces.length));
  PointInput input;
  input.latitude = m_axes.Latitude(Row(piece));
  input.height = m_options.defaults.height;
  input.height_ref = m_options.defaults.height_ref;
  input.decimal_year = m_decimalYear;
  result.nodes.resize(static_cast<std::size_t>(end - first));
  for (int column = first; column < end; ++column) {
    input.longitude = m_axes.Longitude(column);
    PointResult point = ComputePoint(calculator, input);
    if (!point.ok) {
      result.error = NodeName(input.latitude, input.longitude) + ": " + point.error;
      return;
    }
    const double H = point.elements.horizontal_intensity;
    if (H < kCompassUnreliableNt)
      ++result.unreliable;
    else if (H < kCompassCautionNt)
      ++result.caution;
    if (point.outside_height_domain) ++result.outside_height;
    if (m_options.strict && !point.warnings.empty()) {
      result.error = NodeName(input.latitude, input.longitude) + ": " + point.warnings.front() +
                     ", an error under --strict";
      return;
    }
    GridNode& node = result.nodes[static_cast<std::size_t>(column - first)];
    node.value = point.elements.*(m_element.value);
    node.horizontal_intensity = H;
    node.geoid_height = point.geoid_height;
  }
}

void GridPipeline::WorkerLoop() {
  std::string error;
  ModelSet models(m_options.source, m_options.model);
  CWMMCalculator* calculator = models.Open(error) ? models.Select(m_decimalYear, error) : nullptr;
  if (!calculator) {
    {
      std::lock_guard lock(m_mutex);
      if (m_setupError.empty()) m_setupError = error;
      m_stop = true;
    }
    m_changed.notify_all();
    return;
  }
  while (true) {
    std::int64_t piece = 0;
    {
      std::unique_lock lock(m_mutex);
      while (m_next - m_written >= m_window && !Stopping()) m_changed.wait_for(lock, kPollInterval);
      if (Stopping() || m_next >= m_pieces.total || m_next > m_firstFailed.load()) return;
      piece = m_next++;
    }
    PieceResult result;
    ComputePiece(*calculator, piece, result);
    if (!result.error.empty()) {
      std::int64_t current = m_firstFailed.load();
      while (piece < current && !m_firstFailed.compare_exchange_weak(current, piece)) {
      }
    }
    {
      std::lock_guard lock(m_mutex);
      m_done.emplace(piece, std::move(result));
    }
    m_changed.notify_all();
  }
}

void GridPipeline::Run(const GridPieceSink& sink, GridResult& result) {
  std::vector<std::thread> workers;
  workers.reserve(m_threads);
  {
    const StopSignalsBlocked blocked;
    for (unsigned i = 0; i < m_threads; ++i) {
      try {
        workers.emplace_back([this] { WorkerLoop(); });
      } catch (const std::system_error& e) {
        // No thread to be had (a process limit): the grid stops as if a worker had failed.
        {
          std::lock_guard lock(m_mutex);
          if (m_setupError.empty())
            m_setupError = std::string("cannot start a worker thread: ") + e.code().message();
        }
        Stop();
        break;
      }
    }
  }
  for (std::int64_t piece = 0; piece < m_pieces.total; ++piece) {
    PieceResult done;
    {
      std::unique_lock lock(m_mutex);
      while (!m_done.contains(piece) && !Stopping()) m_changed.wait_for(lock, kPollInterval);
      if (!m_done.contains(piece)) break;
      done = std::move(m_done.at(piece));
      m_done.erase(piece);
    }
    if (!done.error.empty()) {
      result.error = done.error;
      break;
    }
    result.caution += done.caution;
    result.unreliable += done.unreliable;
    result.outside_height += done.outside_height;
    if (!sink(Row(piece), FirstColumn(piece), done.nodes)) {
      result.error = "the output could not be written";
      break;
    }
    result.nodes += done.nodes.size();
    {
      std::lock_guard lock(m_mutex);
      m_written = piece + 1;
    }
    m_changed.notify_all();
  }
  Stop();
  for (auto& worker : workers) worker.join();
  result.signal = CancelSignal();
  if (!m_setupError.empty())
    result.error = m_setupError;
  else if (result.signal != 0)
    result.error = "interrupted by signal " + std::to_string(result.signal);
  result.ok = result.error.empty();
}

}  // namespace

bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridPieceSink& sink,
                 GridResult& result) {
  result = GridResult{};
  // The model is chosen, loaded and checked here once before any worker starts, so that a
  // missing file, a refused model or (under --strict) an expired one stops the grid before its
  // first row.
  std::string error;
  auto models = std::make_unique<ModelSet>(options.source, options.model);
  if (!models->Open(error)) {
    result.error = error;
    return false;
  }
  result.decimal_year = options.defaults.date
                            ? DecimalYearOf(models->Calculator(), *options.defaults.date)
                            : options.defaults.decimal_year;
  if (!(result.decimal_year >= 1 && result.decimal_year < 10000)) {
    result.error = "decimal year " + Shortest(result.decimal_year) + " is outside [1, 10000)";
    return false;
  }
  const CWMMCalculator* calculator = models->Select(result.decimal_year, error);
  if (!calculator) {
    result.error = error;
    return false;
  }
  result.model = DescribeModel(*calculator);
  // The validity rule of ComputePoint: [epoch, epoch + 5).
  if (result.decimal_year < result.model.epoch || result.decimal_year >= result.model.valid_until)
    result.validity_warning = "decimal year " + Fixed(result.decimal_year, 3) +
                              " is outside the validity of " + result.model.name + " (" +
                              Shortest(result.model.epoch) + " to " +
                              Shortest(result.model.valid_until) + ")";
  if (options.strict && result.validity_warning) {
    result.error = *result.validity_warning + ", an error under --strict";
    return false;
  }
  models.reset();

  unsigned threads = options.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::clamp<std::int64_t>(PiecesOf(axes, threads).total, 1,
                                                           static_cast<std::int64_t>(threads)));
  GridPipeline pipeline(axes, options, result.decimal_year, threads);
  pipeline.Run(sink, result);
  // The height is the same at every node, but above mean sea level the height above the
  // ellipsoid it is judged by follows the geoid, so a part of a grid may be outside.
  if (result.ok && result.outside_height > 0) {
    result.height_warning =
        HeightDomainWarning(options.defaults.height, options.defaults.height_ref,
                            std::numeric_limits<double>::quiet_NaN(), result.model.name,
                            " at " + std::to_string(result.outside_height) + " of " +
                                std::to_string(result.nodes) + " nodes");
  }
  return result.ok;
}

bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridRowSink& sink,
                 GridResult& result) {
  // The pieces of a row arrive in order; the row goes to the sink with its last piece.
  std::vector<GridNode> row;
  const GridPieceSink gather = [&](int index, int firstColumn, const std::vector<GridNode>& nodes) {
    if (firstColumn == 0 && static_cast<int>(nodes.size()) == axes.columns)
      return sink(index, nodes);
    if (firstColumn == 0) row.clear();
    row.insert(row.end(), nodes.begin(), nodes.end());
    if (static_cast<int>(row.size()) < axes.columns) return true;
    return sink(index, row);
  };
  return ComputeGrid(axes, options, gather, result);
}

std::vector<std::string> GridWarnings(const GridResult& result) {
  std::vector<std::string> warnings;
  if (result.validity_warning) warnings.push_back(*result.validity_warning);
  if (result.height_warning) warnings.push_back(*result.height_warning);
  if (result.caution + result.unreliable > 0)
    warnings.push_back("weak horizontal field at " +
                       std::to_string(result.caution + result.unreliable) + " of " +
                       std::to_string(result.nodes) + " nodes: compass unreliable (below " +
                       Shortest(kCompassUnreliableNt) + " nT) at " +
                       std::to_string(result.unreliable) + ", compass caution (below " +
                       Shortest(kCompassCautionNt) + " nT) at " + std::to_string(result.caution));
  return warnings;
}

}  // namespace kelvor::cli
