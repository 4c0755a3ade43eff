#include "run/batch.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include "core/csv.h"
#include "core/field_rows.h"
#include "core/parse.h"
#include "run/files.h"

namespace kelvor::cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr std::size_t kNoChunk = SIZE_MAX;

// Which cell holds which value; -1 for a column the file does not have.
struct Columns {
  int latitude = 0;
  int longitude = 1;
  int height = 2;
  int date = 3;
  std::size_t min_cells = 2;
  std::size_t max_cells = 4;
  bool header = false;
};

int ColumnOf(std::string_view name) {
  std::string lower(Trim(name));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "lat" || lower == "latitude") return 0;
  if (lower == "lon" || lower == "lng" || lower == "long" || lower == "longitude") return 1;
  if (lower == "height" || lower == "h" || lower == "alt" || lower == "altitude") return 2;
  if (lower == "date" || lower == "decimal_year" || lower == "year") return 3;
  return -1;
}

// Reads a header line into columns; false with a message when a name is unknown or repeated or
// lat/lon are missing.
bool ReadHeader(const std::vector<std::string>& cells, Columns& columns, std::string& error) {
  int found[4] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const int column = ColumnOf(cells[i]);
    if (column < 0) {
      error = "header column \"" + Echo(cells[i]) +
              "\" is not one of lat, lon, height, date (or latitude, longitude, altitude, "
              "decimal_year)";
      return false;
    }
    if (found[column] >= 0) {
      error = "header names the column \"" + Echo(cells[i]) + "\" twice";
      return false;
    }
    found[column] = static_cast<int>(i);
  }
  if (found[0] < 0 || found[1] < 0) {
    error = "header has no lat or no lon column";
    return false;
  }
  // Trailing cells may be left out (they take the defaults), but not lat or lon.
  const auto needed = static_cast<std::size_t>(std::max(found[0], found[1]) + 1);
  columns = {found[0], found[1], found[2], found[3], needed, cells.size(), true};
  return true;
}

// Everything a worker needs to turn a line into output, fixed before the workers start.
struct LineContext {
  Columns columns;
  const BatchOptions* options = nullptr;
};

struct Line {
  std::uint64_t number = 0;
  std::string_view text;
};

// Lines of the input, their texts one after the other in one buffer (one allocation for the
// chunk, not one for each line).
class Chunk {
 public:
  std::size_t index = 0;

  void Add(std::uint64_t number, std::string_view text) {
    m_lines.push_back({number, m_text.size(), text.size()});
    m_text += text;
  }
  std::size_t size() const { return m_lines.size(); }
  bool empty() const { return m_lines.empty(); }
  Line operator[](std::size_t i) const {
    const Span& span = m_lines[i];
    return {span.number, std::string_view(m_text).substr(span.offset, span.length)};
  }

 private:
  struct Span {
    std::uint64_t number;
    std::size_t offset, length;
  };
  std::string m_text;
  std::vector<Span> m_lines;
};

struct ChunkResult {
  std::string text;
  std::uint64_t points = 0;
  std::string error;  // set: the chunk stopped at a bad line (text holds the rows before it)
  bool skipped = false;
  std::uint64_t warning_count = 0;
  std::vector<std::string> warnings;  // the first kWarningsKept, with their line numbers
};

// One worker's models and the defaults resolved with them.
struct Worker {
  std::unique_ptr<ModelSet> models;
  double default_year = 0;
  FieldRowFormatter formatter{Format::kCsv};
};

// Turns one data line into its output row; false with a message naming the line otherwise.
bool ProcessLine(const Line& line, const LineContext& context, Worker& worker,
                 std::vector<std::string>& cells, ChunkResult& result) {
  const BatchOptions& options = *context.options;
  const Columns& columns = context.columns;
  // "line N: " in front of a message; made only when there is one.
  const auto where = [&] { return "line " + std::to_string(line.number) + ": "; };
  std::string error;
  if (!SplitCsvLine(line.text, cells, error)) {
    result.error = where() + error;
    return false;
  }
  if (cells.size() < columns.min_cells || cells.size() > columns.max_cells) {
    std::string expected = "expected lat,lon[,height][,date]";
    if (columns.header)
      expected = "the header has " + std::to_string(columns.max_cells) +
                 (cells.size() < columns.min_cells && columns.min_cells < columns.max_cells
                      ? ", and lat and lon need the first " + std::to_string(columns.min_cells)
                      : std::string());
    result.error = where() + "has " + std::to_string(cells.size()) + " cells; " + expected;
    return false;
  }
  const auto cell = [&](int column) -> std::string_view {
    return column >= 0 && static_cast<std::size_t>(column) < cells.size()
               ? std::string_view(cells[static_cast<std::size_t>(column)])
               : std::string_view();
  };

  FieldRecord field;
  PointInput& input = field.input;
  const NumberResult lat = ParseCoordinate(cell(columns.latitude), Axis::kLatitude);
  const NumberResult lon = ParseCoordinate(cell(columns.longitude), Axis::kLongitude);
  if (!lat.ok() || !lon.ok()) {
    result.error = where() + (lat.ok() ? lon.error : lat.error);
    return false;
  }
  input.latitude = lat.value;
  input.longitude = lon.value;

  input.height = options.defaults.height;
  input.height_ref = options.defaults.height_ref;
  if (const auto h = Trim(cell(columns.height)); !h.empty()) {
    const NumberResult height = ParseNumber(h, "height");
    if (!height.ok()) {
      result.error = where() + height.error;
      return false;
    }
    input.height = height.value;
  }

  input.decimal_year = worker.default_year;
  field.date = options.defaults.date;
  if (const auto d = Trim(cell(columns.date)); !d.empty()) {
    if (LooksLikeDate(d)) {
      const DateResult date = ParseDate(d);
      if (!date.ok()) {
        result.error = where() + date.error;
        return false;
      }
      field.date = Day{date.year, date.month, date.day};
      input.decimal_year = DecimalYearOf(worker.models->Calculator(), *field.date);
    } else {
      const NumberResult year = ParseNumber(d, "decimal year");
      if (!year.ok()) {
        result.error = where() + year.error;
        return false;
      }
      field.date.reset();
      input.decimal_year = year.value;
    }
  }

  CWMMCalculator* calculator = worker.models->Select(input.decimal_year, error);
  if (calculator == nullptr) {
    result.error = where() + error;
    return false;
  }
  field.result = ComputePoint(*calculator, input);
  if (!field.result.ok) {
    result.error = where() + field.result.error;
    return false;
  }
  if (options.strict && !field.result.warnings.empty()) {
    result.error = where() + field.result.warnings.front() + ", an error under --strict";
    return false;
  }
  field.model = DescribeModel(*calculator);
  worker.formatter.Append(result.text, field);
  ++result.points;
  for (const auto& warning : field.result.warnings) {
    if (result.warnings.size() < kWarningsKept) result.warnings.push_back(where() + warning);
    ++result.warning_count;
  }
  return true;
}

class Pipeline {
 public:
  Pipeline(const BatchOptions& options, unsigned threads)
      : m_options(options), m_threads(threads), m_window(4 * static_cast<std::size_t>(threads)) {}

  BatchResult Run(std::istream& in, std::ostream& out);

 private:
  int CancelSignal() const { return m_options.cancel != nullptr ? m_options.cancel->load() : 0; }
  bool Stopping() const { return m_stop.load() || CancelSignal() != 0; }
  void MarkFailed(std::size_t index) {
    std::size_t current = m_firstFailed.load();
    while (index < current && !m_firstFailed.compare_exchange_weak(current, index)) {
    }
  }
  void Stop() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_chunkQueued.notify_all();
    m_resultReady.notify_all();
    m_windowFreed.notify_all();
  }

  void WorkerLoop();
  void WriterLoop(std::ostream& out, BatchResult& result);
  bool Push(Chunk&& chunk);
  // Starts a worker; false with m_setupError set when the system has no thread to give.
  bool StartWorker();
  // Starts another worker when chunks wait that no idle worker will take, up to m_threads, so
  // that a short input never starts more workers than it has chunks.
  bool StartWorkersForQueue();
  // Waits for the writer; once stopping, wakes it from a write that blocks (a full pipe).
  void JoinWriter(std::thread& writer);

  const BatchOptions& m_options;
  const unsigned m_threads;
  const std::size_t m_window;
  LineContext m_context;

  // One lock; a condition for each kind of waiter, so an event wakes only the threads it concerns:
  // workers wait for chunks, the writer for results, the reader for room in the window.
  std::mutex m_mutex;
  std::condition_variable m_chunkQueued;
  std::condition_variable m_resultReady;
  std::condition_variable m_windowFreed;
  std::deque<Chunk> m_queue;
  // Output buffers written out, kept for the next chunks: a chunk's rows fill some hundred
  // kilobytes, and fresh memory of that size costs a page fault for every page.
  std::vector<std::string> m_spareTexts;
  std::map<std::size_t, ChunkResult> m_results;
  std::size_t m_chunksRead = 0;
  std::size_t m_chunksWritten = 0;
  bool m_inputDone = false;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_firstFailed{kNoChunk};
  std::atomic<std::uint64_t> m_bytesRead{0};
  std::string m_tooLong;  // set by the reading thread at a line beyond kBatchLineLimit
  std::vector<std::thread> m_workers;
  unsigned m_workersReady = 0;  // workers that finished setting up (with or without models)
  unsigned m_idle = 0;          // workers waiting for a chunk
  std::condition_variable m_workerReady;
  std::string m_setupError;  // the first worker that could not set up or start says why
  bool m_writerDone = false;
};

bool Pipeline::StartWorker() {
  try {
    const StopSignalsBlocked blocked;
    m_workers.emplace_back([this] {
      // Named for top -H and profilers (at most 15 characters).
      pthread_setname_np(pthread_self(), "kelvor-worker");
      WorkerLoop();
    });
    return true;
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(m_mutex);
      if (m_setupError.empty())
        m_setupError = std::string("cannot start a worker thread: ") + e.code().message();
    }
    Stop();
    return false;
  }
}

bool Pipeline::StartWorkersForQueue() {
  {
    std::lock_guard lock(m_mutex);
    if (m_workers.size() >= m_threads || m_queue.size() <= m_idle) return true;
  }
  return StartWorker();
}

void Pipeline::JoinWriter(std::thread& writer) {
  std::unique_lock lock(m_mutex);
  while (!m_writerDone) {
    if (Stopping()) {
      lock.unlock();
      StopSignals::WakeThread(writer.native_handle());
      lock.lock();
    }
    m_resultReady.wait_for(lock, kPollInterval);
  }
  lock.unlock();
  writer.join();
}

void Pipeline::WorkerLoop() {
  Worker worker;
  worker.formatter = FieldRowFormatter(m_options.format);
  {
    std::string error;
    worker.models = std::make_unique<ModelSet>(m_options.source, m_options.model);
    if (worker.models->Open(error)) {
      worker.default_year = m_options.defaults.date ? DecimalYearOf(worker.models->Calculator(),
                                                                    *m_options.defaults.date)
                                                    : m_options.defaults.decimal_year;
    } else {
      worker.models.reset();
      std::lock_guard lock(m_mutex);
      if (m_setupError.empty()) m_setupError = error;
      m_stop = true;
    }
  }
  {
    std::lock_guard lock(m_mutex);
    ++m_workersReady;
  }
  m_workerReady.notify_all();
  m_chunkQueued.notify_all();
  m_resultReady.notify_all();
  m_windowFreed.notify_all();
  if (!worker.models) return;

  std::vector<std::string> cells;
  while (true) {
    Chunk chunk;
    ChunkResult result;
    {
      std::unique_lock lock(m_mutex);
      ++m_idle;
      while (m_queue.empty() && !m_inputDone && !Stopping())
        m_chunkQueued.wait_for(lock, kPollInterval);
      --m_idle;
      if (m_queue.empty() || Stopping()) return;
      chunk = std::move(m_queue.front());
      m_queue.pop_front();
      if (!m_spareTexts.empty()) {
        result.text = std::move(m_spareTexts.back());
        m_spareTexts.pop_back();
      }
    }
    if (chunk.index > m_firstFailed.load()) {
      result.skipped = true;
    } else {
      // Rows are a few hundred bytes; room for them up front saves the string's regrowth.
      result.text.reserve(chunk.size() * 512);
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (!ProcessLine(chunk[i], m_context, worker, cells, result)) {
          MarkFailed(chunk.index);
          break;
        }
      }
    }
    {
      std::lock_guard lock(m_mutex);
      m_results.emplace(chunk.index, std::move(result));
    }
    m_resultReady.notify_one();
  }
}

void Pipeline::WriterLoop(std::ostream& out, BatchResult& result) {
  auto lastProgress = Clock::now();
  const auto report = [&] {
    if (m_options.progress) m_options.progress({result.points, m_bytesRead.load()});
  };
  if (m_options.format == Format::kCsv) out << FieldCsvHeader();
  std::size_t next = 0;
  while (true) {
    ChunkResult chunk;
    {
      std::unique_lock lock(m_mutex);
      while (!m_results.contains(next) && !(m_inputDone && next == m_chunksRead) && !Stopping()) {
        m_resultReady.wait_for(lock, kPollInterval);
        if (Clock::now() - lastProgress >= kProgressInterval) {
          lock.unlock();
          report();
          lastProgress = Clock::now();
          lock.lock();
        }
      }
      if (Stopping() || !m_results.contains(next)) break;
      chunk = std::move(m_results.at(next));
      m_results.erase(next);
    }
    out << chunk.text;
    result.points += chunk.points;
    result.warning_count += chunk.warning_count;
    for (auto& warning : chunk.warnings)
      if (result.first_warnings.size() < kWarningsKept)
        result.first_warnings.push_back(std::move(warning));
    if (!out) {
      result.error = "the output could not be written";
      Stop();
      break;
    }
    if (!chunk.error.empty() || chunk.skipped) {
      result.error = chunk.skipped ? "a chunk of the input was skipped" : chunk.error;
      Stop();
      break;
    }
    chunk.text.clear();
    {
      std::lock_guard lock(m_mutex);
      m_chunksWritten = ++next;
      m_spareTexts.push_back(std::move(chunk.text));
    }
    m_windowFreed.notify_one();
    if (Clock::now() - lastProgress >= kProgressInterval) {
      report();
      lastProgress = Clock::now();
    }
  }
  out.flush();
  if (!out && result.error.empty()) result.error = "the output could not be written";
  report();
  {
    std::lock_guard lock(m_mutex);
    m_writerDone = true;
  }
  m_resultReady.notify_all();
}

bool Pipeline::Push(Chunk&& chunk) {
  std::unique_lock lock(m_mutex);
  while (m_chunksRead - m_chunksWritten >= m_window && !Stopping())
    m_windowFreed.wait_for(lock, kPollInterval);
  if (Stopping()) return false;
  chunk.index = m_chunksRead++;
  m_queue.push_back(std::move(chunk));
  lock.unlock();
  m_chunkQueued.notify_one();
  return true;
}

BatchResult Pipeline::Run(std::istream& in, std::ostream& out) {
  BatchResult result;
  m_context.options = &m_options;

  // The first worker's calculator first: a data file that cannot be read stops the batch before
  // any input. More workers start as chunks wait for them.
  m_workers.reserve(m_threads);
  // Ends the batch before any output: the workers stop and the message is the result.
  const auto failBeforeOutput = [&](std::string error) {
    Stop();
    for (auto& worker : m_workers) worker.join();
    result.error = std::move(error);
    result.signal = CancelSignal();
    return result;
  };
  if (!StartWorker()) return failBeforeOutput(m_setupError);
  {
    // A stop signal wakes a worker that waits to read a data file (a FIFO without a writer).
    std::unique_lock lock(m_mutex);
    while (m_workersReady == 0) {
      if (CancelSignal() != 0) StopSignals::WakeThread(m_workers.front().native_handle());
      m_workerReady.wait_for(lock, kPollInterval);
    }
  }
  if (!m_setupError.empty()) return failBeforeOutput(m_setupError);

  // The header decides the columns, so it is read before the writer and the chunks start.
  std::string text;
  LineReader reader(in, kBatchLineLimit);
  std::uint64_t lineNumber = 0;
  std::optional<std::uint64_t> firstData;  // its number; text still holds it
  std::string headerError;
  const auto nextLine = [&] {
    const LineReader::Status status = reader.Next(text);
    lineNumber = reader.Number();
    m_bytesRead = reader.BytesRead();
    if (status == LineReader::Status::kTooLong && m_tooLong.empty())
      m_tooLong = "line " + std::to_string(lineNumber) +
                  (m_options.input_name.empty() ? "" : " of " + m_options.input_name) +
                  " is longer than " + std::to_string(kBatchLineLimit) +
                  " bytes, the limit for a batch line";
    return status == LineReader::Status::kLine;
  };
  while (!Stopping() && nextLine()) {
    if (lineNumber == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // UTF-8 BOM
    if (Trim(text).empty()) continue;
    std::vector<std::string> cells;
    std::string error;
    if (SplitCsvLine(text, cells, error) && !cells.empty() && ColumnOf(cells.front()) >= 0) {
      if (!ReadHeader(cells, m_context.columns, error))
        headerError = "line " + std::to_string(lineNumber) + ": " + error;
    } else {
      firstData = lineNumber;
    }
    break;
  }
  if (!headerError.empty()) return failBeforeOutput(headerError);
  if (!m_tooLong.empty()) return failBeforeOutput(m_tooLong);

  std::thread writer;
  try {
    const StopSignalsBlocked blocked;
    writer = std::thread([&] {
      pthread_setname_np(pthread_self(), "kelvor-writer");
      WriterLoop(out, result);
    });
  } catch (const std::system_error& e) {
    return failBeforeOutput(std::string("cannot start the writer thread: ") + e.code().message());
  }
  const std::size_t chunkLines = std::max(1u, m_options.chunk_lines);
  Chunk chunk;
  if (firstData) chunk.Add(*firstData, text);
  while (!Stopping() && m_firstFailed.load() == kNoChunk && nextLine()) {
    if (Trim(text).empty()) continue;
    chunk.Add(lineNumber, text);
    if (chunk.size() == chunkLines) {
      if (!Push(std::move(chunk)) || !StartWorkersForQueue()) break;
      chunk = Chunk{};
    }
  }
  const bool readFailed = in.bad();
  // The lines before a line that is too long are computed and written; the batch then stops
  // with it as its first bad line.
  if (!chunk.empty() && !Stopping() && Push(std::move(chunk))) StartWorkersForQueue();
  {
    std::lock_guard lock(m_mutex);
    m_inputDone = true;
  }
  if (!m_setupError.empty()) Stop();  // a worker that could not start: nothing more is written
  m_chunkQueued.notify_all();
  m_resultReady.notify_all();
  JoinWriter(writer);
  Stop();
  for (auto& worker : m_workers) worker.join();

  result.signal = CancelSignal();
  if (!m_setupError.empty()) {
    result.error = m_setupError;
  } else if (result.signal != 0) {
    result.error = "interrupted by signal " + std::to_string(result.signal);
  } else if (result.error.empty() && !m_tooLong.empty()) {
    result.error = m_tooLong;
  } else if (result.error.empty() && readFailed) {
    result.error = "the input could not be read after line " + std::to_string(lineNumber);
  }
  result.ok = result.error.empty();
  return result;
}

}  // namespace

BatchResult RunBatch(std::istream& in, std::ostream& out, const BatchOptions& options) {
  unsigned threads = options.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  Pipeline pipeline(options, threads);
  return pipeline.Run(in, out);
}

BatchResult RunBatch(std::istream& in, std::ostream& out, unsigned threads) {
  BatchOptions options;
  options.threads = threads;
  options.defaults.date = Today();
  return RunBatch(in, out, options);
}

}  // namespace kelvor::cli
