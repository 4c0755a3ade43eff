/*
 * Computes one field element at the nodes of a regular longitude/latitude grid on several threads
 * and delivers the nodes in row order to a sink called on the caller's thread. A region and a step
 * become GridAxes, the rows are cut into numbered pieces, and ComputeGrid checks the model and
 * date once before GridPipeline starts its workers. Workers finish pieces in whatever order they
 * can, while GridPipeline::Run hands them on strictly by number and limits how far the workers may
 * run ahead. The grid command sits on top of this: it parses its options, prints rows as CSV or
 * JSON Lines from the sink, and turns the result into messages and an exit code.
 */
#include "grid.h"

#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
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

#include "files.h"
#include "format.h"
#include "option_checks.h"
#include "parse.h"

namespace kelvor::cli {
namespace {

constexpr const char* kProgram = "kelvor-cli";

// Largest number of columns or rows: node indices are ints.
constexpr double kMaxNodesPerAxis = INT_MAX;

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
  // With 8 threads a row of 100,000 nodes has per_row 2 and length 50,000, and a row of 3,601
  // nodes is one piece.
  int per_row = 1;
  int length = 0;  // nodes, the last piece of a row may be shorter
  std::int64_t total = 0;
};

// The longest piece is kNodesInFlight shared among the threads plus one, capped at kMaxPieceNodes:
// 8 threads give 111,111, cut to 65,536, and 31 threads give 31,250. Both divisions round up. The
// last piece of a row is never empty, because per_row - 1 pieces of the longest length still fall
// short of the row.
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

// Between threads + 1 and 4 * threads pieces, as many as kNodesInFlight allows in between. With 8
// threads, pieces of 3,601 nodes would allow 277 and are held to 32, while pieces of 65,536 nodes
// give 15. threads must be at least 1, or the lower bound of the clamp would exceed the upper;
// ComputeGrid sees to that.
int WindowPieces(const Pieces& pieces, unsigned threads) {
  const std::uint64_t byNodes =
      kNodesInFlight / std::max<std::uint64_t>(1, static_cast<std::uint64_t>(pieces.length));
  const std::uint64_t window =
      std::clamp<std::uint64_t>(byNodes, threads + 1, 4 * static_cast<std::uint64_t>(threads));
  return static_cast<int>(window);
}

// Empty parts are kept, so "1//2/3" gives four parts and an empty text gives one; ParseRegion
// relies on this to count its bounds. The parts are views into text, which must outlive them.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// Node count along an axis of `range` degrees at `step`, or a message.
bool StepsAlong(double range, double step, bool fitted, const char* axis, double& steps,
                std::string& error) {
  // Refuses NaN and infinity as well as zero and negative steps, before the division below.
  if (!std::isfinite(step) || !(step > 0)) {
    error = "step " + Shortest(step) + " is not a positive number of degrees";
    return false;
  }
  // A relative allowance of a few ulps, so that 62 / 0.1 counts 620 steps, not 619.
  const double exact = range / step;
  // A fitted axis rounds up so that its spacing is no wider than asked, the other rounds down so
  // that no node passes the edge: 10 degrees at step 3 make 4 fitted steps or 3 plain ones.
  steps = fitted ? std::ceil(exact * (1 - 1e-12)) : std::floor(exact * (1 + 1e-12));
  // MakeAxes divides the range by this count, so a range of zero must not leave it at zero.
  if (fitted && steps < 1) steps = 1;
  // Tested while the count is still a double: a tiny step can give a count that no int holds, and
  // MakeAxes casts it to int.
  if (steps + 1 > kMaxNodesPerAxis) {
    error = "step " + Shortest(step) + " gives " + Shortest(steps + 1) + " " + axis + "; at most " +
            std::to_string(INT_MAX);
    return false;
  }
  return true;
}

// Digits after the point in the shortest decimal that reads back as value (0.1: 1, 1e-05: 5,
// 18.402777777777779: 15).
int DecimalPlaces(double value) {
  // Fixed notation of very small doubles is long: 5e-324 takes 326 characters.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, std::end(buffer), value, std::chars_format::fixed);
  // INT_MAX makes SetDecimalUnits give up on a decimal unit.
  if (ec != std::errc()) return INT_MAX;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const auto point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// Sets axes' decimal unit when the west and north edges and the steps are whole numbers of one
// unit, each sum of them stays below 2^53 units (so exact in int64 and in a double) and a unit
// divides into doubles exactly (10^decimals is exact up to 10^22).
void SetDecimalUnits(const Region& region, GridAxes& axes) {
  int decimals = 0;
  for (const double value : {region.west, region.north, axes.lon_step, axes.lat_step})
    decimals = std::max(decimals, DecimalPlaces(value));
  if (decimals > 15) return;
  // For west 73, north 54 and step 0.1, decimals is 1 and scale 10, so the units become 730, 540,
  // 1 and 1.
  const double scale = std::pow(10.0, decimals);
  const double largest = std::max({std::fabs(region.west), std::fabs(region.east),
                                   std::fabs(region.south), std::fabs(region.north)});
  // A step of 18.402777777777779 has 15 decimals; with an edge at 135 the product is about 1.5e17,
  // far beyond 2^53 (about 9.0e15), and the axes stay without a unit.
  if ((largest + std::max(axes.lon_step, axes.lat_step)) * scale >= 0x1p53) return;
  std::int64_t units[4] = {};
  const double values[4] = {region.west, region.north, axes.lon_step, axes.lat_step};
  for (int i = 0; i < 4; ++i) {
    units[i] = std::llround(values[i] * scale);
    // Each unit count must divide back to the very double it came from, otherwise nodes worked out
    // in units could differ from the edges and steps given. The axes are written only after all
    // four have passed, so they never hold half a set.
    if (static_cast<double>(units[i]) / scale != values[i]) return;
  }
  axes.decimals = decimals;
  axes.units_per_degree = scale;
  axes.west_units = units[0];
  axes.north_units = units[1];
  axes.lon_step_units = units[2];
  axes.lat_step_units = units[3];
}

// Shared by GridAxesOf, which keeps the step as given, and FittedGridAxes, which shrinks it until
// the last column and row land on the east and south edges. Rows are counted from the north edge
// southwards. Axes are left untouched when either direction fails.
bool MakeAxes(const Region& region, double step, bool fitted, GridAxes& axes, std::string& error) {
  double lonSteps = 0, latSteps = 0;
  if (!StepsAlong(region.east - region.west, step, fitted, "columns", lonSteps, error) ||
      !StepsAlong(region.north - region.south, step, fitted, "rows", latSteps, error))
    return false;
  axes.west = region.west;
  axes.north = region.north;
  axes.east_limit = region.east;
  axes.south_limit = region.south;
  // One node more than steps, since both ends of the axis carry a node.
  axes.columns = static_cast<int>(lonSteps) + 1;
  axes.rows = static_cast<int>(latSteps) + 1;
  // With fitted, 10 degrees asked at step 3 are spaced 10 / 4 = 2.5 degrees apart, separately for
  // each direction.
  axes.lon_step = fitted ? (region.east - region.west) / lonSteps : step;
  axes.lat_step = fitted ? (region.north - region.south) / latSteps : step;
  // SetDecimalUnits returns early without touching the axes when no unit fits, so -1 has to be in
  // place first.
  axes.decimals = -1;
  if (!fitted) SetDecimalUnits(region, axes);
  return true;
}

std::string NodeName(double latitude, double longitude) {
  return "latitude " + Shortest(latitude) + ", longitude " + Shortest(longitude);
}

// What a worker makes of one piece. The counts travel with the piece, so workers share no counters
// and Run adds up just the pieces it delivers. When error is set, the nodes from the failing one
// on hold no computed values, and Run does not pass the piece to the sink.
struct PieceResult {
  std::vector<GridNode> nodes;
  std::string error;  // set: the piece stopped at a node that failed
  std::uint64_t caution = 0;
  std::uint64_t unreliable = 0;
  std::uint64_t outside_height = 0;
};

// The threads meet in m_done: a worker draws the next piece number, computes without the lock and
// stores the result, and Run takes the results out in order. While workers run, m_mutex guards
// m_done, m_next, m_written and m_setupError; m_stop and m_firstFailed are atomic so they can be
// read without it. An object serves one Run, because the counters and the stop flag are not reset.
// Axes and options are held by reference and must outlive it.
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
  // Zero stands for "not cancelled"; a nonzero value is the signal number that Run reports.
  // Without a cancel flag the grid cannot be interrupted this way.
  int CancelSignal() const { return m_options.cancel != nullptr ? m_options.cancel->load() : 0; }
  bool Stopping() const { return m_stop.load() || CancelSignal() != 0; }
  // The flag is set under the mutex so that a thread that has just tested its wait condition
  // cannot go to sleep past the notification.
  void Stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
  }
  void WorkerLoop();
  // Pieces are numbered along a row and then row by row: with per_row 2 and length 50,000, piece 5
  // is row 2 starting at column 50,000.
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
  // Must stay declared before m_window, whose initializer reads it.
  const Pieces m_pieces;
  const int m_window;  // pieces handed out but not yet passed to the sink

  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Finished pieces awaiting their turn, keyed by piece number. The window keeps this to at most
  // m_window entries, however slow the sink is.
  std::map<std::int64_t, PieceResult> m_done;
  std::int64_t m_next = 0;     // next piece to hand to a worker
  std::int64_t m_written = 0;  // pieces passed to the sink
  std::atomic<bool> m_stop{false};
  // Lowest piece known to have failed; INT64_MAX while none has.
  std::atomic<std::int64_t> m_firstFailed{INT64_MAX};
  std::string m_setupError;
};

// Touches nothing shared but the constant axes and options, so it runs without the lock; the
// calculator belongs to the calling worker. Stops at the first node that fails.
void GridPipeline::ComputePiece(CWMMCalculator& calculator, std::int64_t piece,
                                PieceResult& result) const {
  const int first = FirstColumn(piece);
  // Added in 64 bits, because first plus a full piece length can pass INT_MAX on a row of nearly
  // that many columns.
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
    // A node is counted as unreliable or as caution, not both, which lets GridWarnings add the two
    // counts.
    if (H < kCompassUnreliableNt)
      ++result.unreliable;
    else if (H < kCompassCautionNt)
      ++result.caution;
    if (point.outside_height_domain) ++result.outside_height;
    // Under strict the first warning of a node fails the whole grid, with the node named in the
    // message.
    if (m_options.strict && !point.warnings.empty()) {
      result.error = NodeName(input.latitude, input.longitude) + ": " + point.warnings.front() +
                     ", an error under --strict";
      return;
    }
    GridNode& node = result.nodes[static_cast<std::size_t>(column - first)];
    // The element's pointer to member picks which computed value the grid keeps.
    node.value = point.elements.*(m_element.value);
    node.horizontal_intensity = H;
    node.geoid_height = point.geoid_height;
  }
}

void GridPipeline::WorkerLoop() {
  std::string error;
  // Each worker opens a model set of its own, so no calculator is shared between threads.
  ModelSet models(m_options.source, m_options.model);
  CWMMCalculator* calculator = models.Open(error) ? models.Select(m_decimalYear, error) : nullptr;
  if (!calculator) {
    {
      std::lock_guard lock(m_mutex);
      // Several workers may fail to set up; the first message is kept.
      if (m_setupError.empty()) m_setupError = error;
      // Set directly rather than through Stop(), which would lock the same non-recursive mutex
      // again.
      m_stop = true;
    }
    m_changed.notify_all();
    return;
  }
  while (true) {
    std::int64_t piece = 0;
    {
      // A worker waits here while m_window pieces are handed out but not yet delivered. The wait
      // is timed because nothing here notifies m_changed when the cancel flag is set from outside.
      std::unique_lock lock(m_mutex);
      while (m_next - m_written >= m_window && !Stopping()) m_changed.wait_for(lock, kPollInterval);
      // Numbers are handed out in rising order, so once a piece has failed, those before it are
      // already with a worker and get finished, and later ones are no longer started. The error
      // reported is therefore that of the first failing node in grid order, however the threads
      // were scheduled.
      if (Stopping() || m_next >= m_pieces.total || m_next > m_firstFailed.load()) return;
      piece = m_next++;
    }
    PieceResult result;
    ComputePiece(*calculator, piece, result);
    if (!result.error.empty()) {
      // Lowers m_firstFailed to the minimum of the failures. A failed exchange reloads current, so
      // the loop ends as soon as another worker has recorded an earlier piece.
      std::int64_t current = m_firstFailed.load();
      while (piece < current && !m_firstFailed.compare_exchange_weak(current, piece)) {
      }
    }
    {
      std::lock_guard lock(m_mutex);
      // Failed pieces are stored too: Run learns of the error when their turn comes.
      m_done.emplace(piece, std::move(result));
    }
    m_changed.notify_all();
  }
}

// Starts the workers, delivers the pieces in order on the calling thread, then stops and joins the
// workers. The sink needs no locking of its own, as no worker calls it.
void GridPipeline::Run(const GridPieceSink& sink, GridResult& result) {
  std::vector<std::thread> workers;
  workers.reserve(m_threads);
  {
    // The guard covers just the starting of threads, since a POSIX thread inherits the signal mask
    // of the thread that creates it.
    const StopSignalsBlocked blocked;
    for (unsigned i = 0; i < m_threads; ++i) {
      try {
        workers.emplace_back([this] { WorkerLoop(); });
      } catch (const std::system_error& e) {
        // No thread to be had (a process limit): the grid stops as if a worker had failed.
        {
          // This lock ends before Stop() is called, which takes the same mutex.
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
      // After a stop, a piece that is already finished is still delivered; the loop ends at the
      // first one that is not there.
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
    // Called without the lock, so workers can go on storing results during slow output.
    if (!sink(Row(piece), FirstColumn(piece), done.nodes)) {
      result.error = "the output could not be written";
      break;
    }
    result.nodes += done.nodes.size();
    {
      std::lock_guard lock(m_mutex);
      // Advanced only after the sink has returned, because this is what opens the window for a
      // waiting worker.
      m_written = piece + 1;
    }
    m_changed.notify_all();
  }
  // Needed on every way out of the loop: workers may be waiting for the window, and they use this
  // object until joined. After the joins m_setupError can be read without the lock.
  Stop();
  for (auto& worker : workers) worker.join();
  result.signal = CancelSignal();
  // A setup error outranks a signal, and a signal outranks a node or output error. A signal that
  // arrives after the last piece still makes the result a failure.
  if (!m_setupError.empty())
    result.error = m_setupError;
  else if (result.signal != 0)
    result.error = "interrupted by signal " + std::to_string(result.signal);
  result.ok = result.error.empty();
}

// ---- kelvor-cli grid ----

struct GridCommandOptions {
  std::string region;
  std::string step;
  std::string element = "declination";
  GridFieldOptions field;
  // hardware_concurrency may return 0 when the count is not known.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

// Checks everything that can fail cheaply before computing. Nothing goes to standard output until
// the first piece arrives, so a refused region, model or date leaves it empty.
int RunGridCommand(const CommandContext& context, const GridCommandOptions& options) {
  const Io& io = context.io;
  const bool json = context.format == "json";
  // Text is refused only when --format was really given; a text format that was not asked for
  // falls through to CSV.
  if (context.format_option != nullptr && context.format_option->count() > 0 &&
      context.format == "text") {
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
  // The result is not tested here, because NumberCheck has already vetted the option's text during
  // parsing.
  const double step = ParseNumber(options.step, "step").value;
  // The order matters: GridAxesOf refuses a zero or non-finite step before RegionHoldsStep divides
  // by it.
  if (!GridAxesOf(region.region, step, axes, error) ||
      !RegionHoldsStep(region.region, step, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  // Not null, since IsMember admits just the names in Elements() and the default is one of them.
  const ElementInfo* element = FindElement(options.element);
  GridOptions grid;
  grid.source = {context.data_dir, context.cof};
  if (!ResolveModelChoice(options.field.model, grid.source, grid.model, error)) {
    PrintError(io, error);
    return kExitUsage;
  }
  grid.element = element;
  grid.threads = options.threads;
  grid.strict = context.strict;
  if (!ResolveGridField(options.field, grid.defaults, error)) {
    PrintError(io, error);
    return kExitFailure;
  }

  // The header below and the writer calls in the sink must list the same columns in the same
  // order. JSON rows carry their keys and get no header.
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
      // Possible only now: ComputeGrid fills result.model before it calls the sink for the first
      // time.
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
    // A stream in a failed state stops the grid, and Run reports it with the message tested for
    // below.
    return static_cast<bool>(io.out);
  };
  ComputeGrid(axes, grid, sink, result);
  io.out.flush();
  if (!result.ok) {
    std::string message = result.error;
    // Compares with the exact text set in GridPipeline::Run, so the two must change together. The
    // system's reason is added when the stream writes through an FdOutputBuffer that recorded one.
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

// Reads the four bounds, then checks each range, then their order and span. The first problem
// found is the one reported.
RegionResult ParseRegion(std::string_view text) {
  RegionResult result;
  const std::vector<std::string_view> parts = SplitOn(text, '/');
  if (parts.size() != 4) {
    result.error = "region \"" + std::string(text) +
                   "\" is not W/E/S/N (west, east, south and north in degrees, e.g. "
                   "73/135/18/54)";
    // Marks text that is not four coordinates. The option check in AddGridCommand refuses such
    // text during parsing, whereas a well-formed region with unusable bounds gets through and
    // fails in RunGridCommand.
    result.malformed = true;
    return result;
  }
  double bounds[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    const Axis axis = i < 2 ? Axis::kLongitude : Axis::kLatitude;
    const NumberResult bound = ParseCoordinate(parts[i], axis);
    if (!bound.ok()) {
      result.error = "region \"" + std::string(text) + "\": " + bound.error;
      result.malformed = true;
      return result;
    }
    bounds[i] = bound.value;
  }
  Region& r = result.region;
  r = {bounds[0], bounds[1], bounds[2], bounds[3]};
  for (const auto& [value, axis] : {std::pair{r.west, Axis::kLongitude},
                                    {r.east, Axis::kLongitude},
                                    {r.south, Axis::kLatitude},
                                    {r.north, Axis::kLatitude}}) {
    if (auto e = RangeError(value, axis); !e.empty()) {
      result.error = "region: " + e;
      return result;
    }
  }
  // Longitudes are not wrapped, so a region across the antimeridian is written 170/190/... and
  // 170/-170/... is refused. The span test matters because -180 and 360 are each allowed but lie
  // 540 degrees apart.
  if (!(r.west < r.east))
    result.error = "region: west " + Shortest(r.west) + " is not west of east " + Shortest(r.east);
  else if (r.east - r.west > 360)
    result.error = "region: west " + Shortest(r.west) + " to east " + Shortest(r.east) +
                   " spans more than 360 degrees";
  else if (!(r.south < r.north))
    result.error =
        "region: south " + Shortest(r.south) + " is not south of north " + Shortest(r.north);
  return result;
}

// The order counts: the first entry is the element used when GridOptions names none. FindElement
// returns pointers into this table and GridPipeline keeps a reference, so it must stay unchanged
// once built.
const std::vector<ElementInfo>& Elements() {
  using E = FieldElements;
  static const std::vector<ElementInfo> elements = {
      {"declination", "Declination", "deg", "east positive", &E::declination, true},
      {"inclination", "Inclination", "deg", "down positive", &E::inclination, false},
      {"total_intensity", "Total intensity", "nT", "", &E::total_intensity, false},
      {"horizontal_intensity", "Horizontal intensity", "nT", "", &E::horizontal_intensity, false},
      {"north", "North component", "nT", "north positive", &E::north, false},
      {"east", "East component", "nT", "east positive", &E::east, false},
      {"down", "Down component", "nT", "down positive", &E::down, false},
      {"grid_variation", "Grid variation", "deg", "east of grid north positive", &E::grid_variation,
       true},
      {"declination_rate", "Declination change", "deg/yr", "", &E::declination_rate, false},
      {"inclination_rate", "Inclination change", "deg/yr", "", &E::inclination_rate, false},
      {"total_intensity_rate", "Total intensity change", "nT/yr", "", &E::total_intensity_rate,
       false},
      {"horizontal_intensity_rate", "Horizontal intensity change", "nT/yr", "",
       &E::horizontal_intensity_rate, false},
      {"north_rate", "North component change", "nT/yr", "", &E::north_rate, false},
      {"east_rate", "East component change", "nT/yr", "", &E::east_rate, false},
      {"down_rate", "Down component change", "nT/yr", "", &E::down_rate, false},
      {"grid_variation_rate", "Grid variation change", "deg/yr", "", &E::grid_variation_rate,
       false},
  };
  return elements;
}

// Exact, case-sensitive match; null when there is none.
const ElementInfo* FindElement(std::string_view name) {
  for (const auto& element : Elements())
    if (element.name == name) return &element;
  return nullptr;
}

// The last column and row may stop short of the east and south edges: 10 degrees at step 3 give
// nodes at 0, 3, 6 and 9 from the edge.
bool GridAxesOf(const Region& region, double step, GridAxes& axes, std::string& error) {
  return MakeAxes(region, step, false, axes, error);
}

// Expects a positive step, as GridAxesOf ensures. A narrower region would otherwise yield a single
// column or row.
bool RegionHoldsStep(const Region& region, double step, std::string& error) {
  // The allowance of StepsAlong, so that a side of exactly one step (0.3 at 0.1 * 3) holds it.
  const auto holds = [step](double from, double to) {
    return (to - from) / step * (1 + 1e-12) >= 1;
  };
  if (!holds(region.west, region.east))
    error = "region: west " + Shortest(region.west) + " to east " + Shortest(region.east) +
            " is narrower than the step " + Shortest(step) + " degrees";
  else if (!holds(region.south, region.north))
    error = "region: south " + Shortest(region.south) + " to north " + Shortest(region.north) +
            " is narrower than the step " + Shortest(step) + " degrees";
  else
    return true;
  return false;
}

bool FittedGridAxes(const Region& region, double step, GridAxes& axes, std::string& error) {
  return MakeAxes(region, step, true, axes, error);
}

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
  // A calendar date takes precedence over decimal_year; converting it needs a calculator, hence
  // after the set is opened.
  result.decimal_year = options.defaults.date
                            ? DecimalYearOf(models->Calculator(), *options.defaults.date)
                            : options.defaults.decimal_year;
  // Written as a negated range so that NaN is refused too.
  if (!(result.decimal_year >= 1 && result.decimal_year < 10000)) {
    result.error = "decimal year " + Shortest(result.decimal_year) + " is outside [1, 10000)";
    return false;
  }
  const CWMMCalculator* calculator = models->Select(result.decimal_year, error);
  if (!calculator) {
    result.error = error;
    return false;
  }
  // Filled before the pipeline runs, because sinks may read the model and decimal year from
  // result.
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
  // The set opened for these checks is released here, before the workers open theirs.
  models.reset();

  unsigned threads = options.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // No more threads than pieces: 3 rows of 100 columns use 3 threads of 8. The lower bound keeps
  // one thread even for axes without rows, as WindowPieces requires.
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

// Joins pieces back into whole rows for sinks that want them so. It relies on the pieces of a row
// arriving in column order and without another row between them, which GridPipeline::Run
// guarantees.
bool ComputeGrid(const GridAxes& axes, const GridOptions& options, const GridRowSink& sink,
                 GridResult& result) {
  // The pieces of a row arrive in order; the row goes to the sink with its last piece.
  std::vector<GridNode> row;
  const GridPieceSink gather = [&](int index, int firstColumn, const std::vector<GridNode>& nodes) {
    // A row that came as one piece goes through without being copied.
    if (firstColumn == 0 && static_cast<int>(nodes.size()) == axes.columns)
      return sink(index, nodes);
    if (firstColumn == 0) row.clear();
    row.insert(row.end(), nodes.begin(), nodes.end());
    if (static_cast<int>(row.size()) < axes.columns) return true;
    return sink(index, row);
  };
  return ComputeGrid(axes, options, gather, result);
}

void AddGridFieldOptions(CLI::App& command, GridFieldOptions& options) {
  AddFieldOptions(command, options, false);
  AddModelOption(command, options.model);
}

bool ResolveGridField(const GridFieldOptions& options, FieldDefaults& defaults,
                      std::string& error) {
  return ResolveFieldOptions(options, defaults, error);
}

std::string DateText(const FieldDefaults& defaults, double decimalYear) {
  if (defaults.date) return IsoDate(*defaults.date);
  return "decimal year " + Shortest(decimalYear);
}

// Messages can quote what the user typed, as ParseRegion's do, hence the escaping.
void PrintError(const Io& io, const std::string& message) {
  io.err << kProgram << ": error: " << EscapeText(message) << '\n';
}

void PrintWarning(const Io& io, const std::string& message) {
  io.err << kProgram << ": warning: " << EscapeText(message) << '\n';
}

// Gives the warnings in a fixed order: validity, height, then weak field. An empty list means
// there is nothing to warn about.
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

void AddGridCommand(CLI::App& app, const CommandContext& context) {
  // CLI11 keeps references to these fields until parsing is done, long after this function has
  // returned; the callback's copy of the shared pointer keeps them alive.
  auto options = std::make_shared<GridCommandOptions>();
  auto* grid = app.add_subcommand(
      "grid",
      "One field element on a regular longitude/latitude grid, streamed as CSV (default) or JSON "
      "Lines: rows from north to south, west to east within a row");
  grid->add_option("--region", options->region,
                   "West/east/south/north bounds in degrees, e.g. 73/135/18/54 (longitudes -180 to "
                   "360; write --region=-10/20/-35/-20 when it starts with a minus)")
      ->required()
      ->type_name("W/E/S/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            const RegionResult region = ParseRegion(text);
            return region.malformed ? region.error : std::string();
          },
          ""));
  grid->add_option("--step", options->step,
                   "Grid spacing in degrees; nodes from the north-west corner up to the east "
                   "and south edges")
      ->required()
      ->type_name("DEG")
      ->check(NumberCheck("step"));
  // Taken from Elements() so that the names accepted here are the ones FindElement can find.
  std::vector<std::string> names;
  for (const auto& element : Elements()) names.emplace_back(element.name);
  grid->add_option("--element", options->element,
                   "The element: declination (default), inclination, total_intensity, "
                   "horizontal_intensity, north, east, down, grid_variation or one of their "
                   "*_rate yearly changes")
      ->type_name("NAME")
      ->check(CLI::IsMember(names));
  AddGridFieldOptions(*grid, options->field);
  AddThreadsOption(*grid, options->threads);
  // The callback just stores the action; the grid is computed when that action is called.
  grid->callback([context, options] {
    context.action = [context, options] { return RunGridCommand(context, *options); };
  });
}

}  // namespace kelvor::cli
