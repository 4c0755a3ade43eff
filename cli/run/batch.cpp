#include "run/batch.h"

#include <algorithm>
#include <istream>
#include <memory>
#include <ostream>
#include <thread>

#include "core/batch_input.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "run/ordered_pool.h"
#include "text/csv.h"
#include "text/parse.h"

namespace kelvor::cli {
namespace {

struct Line {
  std::uint64_t number = 0;
  std::string_view text;
};

// Lines of the input, their texts one after the other in one buffer (one allocation for the
// chunk, not one for each line).
class Chunk {
 public:
  // Room for `lines` lines of some 64 bytes, so that the chunk does not regrow as it fills.
  void Reserve(std::size_t lines) {
    m_lines.reserve(lines);
    m_text.reserve(lines * 64);
  }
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
  TextBuffer text;
  std::uint64_t points = 0;
  std::string error;  // set: the chunk stopped at a bad line (text holds the rows before it)
  std::uint64_t warning_count = 0;
  std::vector<std::string> warnings;  // the first kWarningsKept, with their line numbers
};

// "line N: " in front of a message about line N.
std::string LineMessage(std::uint64_t number, const std::string& message) {
  return "line " + std::to_string(number) + ": " + message;
}

// The engine's calculator whose geoid grid every worker of a batch reads: read once, by the first
// worker to set up, and only ever read after every worker started then has set up.
using SharedGeoid = std::unique_ptr<CWMMCalculator>;

// One worker thread's models, the defaults resolved with them and its scratch space.
class Worker {
 public:
  // geoid is set before the first chunk is pushed, and is not read before it.
  Worker(const BatchOptions& options, const BatchColumns& columns, const SharedGeoid& geoid)
      : m_defaults(options.defaults),
        m_strict(options.strict),
        m_geojson(options.geojson),
        m_sharedColumns(columns),
        m_geoid(geoid),
        m_models(options.source, options.model),
        m_formatter(options.format) {}

  bool Open(std::string& error) {
    return m_models.OpenAt(m_defaults, m_defaultYear, error, /*needGeoid=*/false);
  }

  // Turns the chunk's lines into rows; false at the first bad line (result.error names it).
  // Each line is read one ahead of the row computed, so that the next point's geoid cells come
  // from memory while this one is computed; a bad line stops the chunk only after the rows before
  // it, as if read in turn.
  bool Compute(const Chunk& chunk, ChunkResult& result) {
    result.text.clear();
    result.points = result.warning_count = 0;
    result.error.clear();
    result.warnings.clear();
    // Rows are a few hundred bytes; room for them up front saves the string's regrowth.
    result.text.reserve(chunk.size() * 512);
    if (chunk.empty()) return true;
    // Taken once a chunk: they sit beside what the reading thread writes for every line, and a
    // read of that memory for every row would pull its cache line to and fro between the cores.
    m_columns = m_sharedColumns;
    m_grid = &m_geoid->m_geoid;
    ReadLine next;
    Read(chunk[0], next);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const ReadLine line = std::move(next);
      if (i + 1 < chunk.size()) Read(chunk[i + 1], next);
      if (!line.ok) {
        result.error = LineMessage(line.number, line.error);
        return false;
      }
      if (!ProcessRow(line, result)) return false;
    }
    return true;
  }

 private:
  // A line's cells read, or why they cannot be.
  struct ReadLine {
    std::uint64_t number = 0;
    bool ok = false;
    BatchRow row;
    std::string error;
  };
  void Read(const Line& line, ReadLine& read);
  bool ProcessRow(const ReadLine& line, ChunkResult& result);
  // The row's point with the defaults for the cells it leaves empty.
  void PointOf(const BatchRow& row, FieldRecord& field);

  // What a row reads of the options, the worker's own copy (see m_columns).
  const FieldDefaults m_defaults;
  const bool m_strict;
  const bool m_geojson;                 // each row a GeoJSON Feature
  const BatchColumns& m_sharedColumns;  // read after the header, before the first chunk
  const SharedGeoid& m_geoid;
  BatchColumns m_columns;             // m_sharedColumns, copied for each chunk
  const GeoidGrid* m_grid = nullptr;  // m_geoid's grid
  FieldSession m_models;
  double m_defaultYear = 0;
  FieldRowFormatter m_formatter;
  std::vector<std::string> m_cells;
};

void Worker::Read(const Line& line, ReadLine& read) {
  read.number = line.number;
  read.error.clear();
  read.ok = ReadBatchRow(line.text, m_columns, m_cells, read.row, read.error);
  if (read.ok && m_defaults.height_ref == HeightRef::kMeanSeaLevel)
    PrefetchGeoidCells(*m_grid, read.row.latitude, read.row.longitude);
}

void Worker::PointOf(const BatchRow& row, FieldRecord& field) {
  PointInput& input = field.input;
  input.latitude = row.latitude;
  input.longitude = row.longitude;
  input.height = row.height.value_or(m_defaults.height);
  field.latitude_text = row.latitude_text;
  field.longitude_text = row.longitude_text;
  field.height_text = row.height_text;
  input.height_ref = m_defaults.height_ref;
  if (row.date) {
    field.date = row.date;
    input.decimal_year = DecimalYearOf(m_models.Calculator(), *row.date);
  } else if (row.decimal_year) {
    field.date.reset();
    input.decimal_year = *row.decimal_year;
  } else {
    field.date = m_defaults.date;
    input.decimal_year = m_defaultYear;
  }
}

// Turns one data line's cells into its output row; false with a message naming the line
// otherwise.
bool Worker::ProcessRow(const ReadLine& line, ChunkResult& result) {
  const auto fail = [&](const std::string& message) {
    result.error = LineMessage(line.number, message);
    return false;
  };
  std::string error;
  FieldRecord field;
  PointOf(line.row, field);
  const auto* model = m_models.Select(field.input.decimal_year, error);
  if (model == nullptr) return fail(error);
  field.result = m_models.Compute(*model, field.input, *m_grid);
  if (!field.result.ok) return fail(field.result.error);
  if (m_strict && !field.result.warnings.empty())
    return fail(field.result.warnings.front() + ", an error under --strict");
  field.model = model->info;
  if (m_geojson) {
    // A Feature after a separator (the writer drops the first one): the point, then its row as
    // the properties, whose line end becomes the Feature's closing brace.
    static constexpr std::string_view kStart =
        ",\n{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[";
    char* p = result.text.Room(kStart.size() + 2 * kShortestRoom + 32);
    p = std::copy(kStart.begin(), kStart.end(), p);
    p = WriteShortest(p, NormalizeLongitude(field.input.longitude));
    *p++ = ',';
    p = WriteShortest(p, field.input.latitude);
    static constexpr std::string_view kProperties = "]},\"properties\":";
    p = std::copy(kProperties.begin(), kProperties.end(), p);
    result.text.Extend(p);
    m_formatter.Append(result.text, field);
    *(result.text.Room(0) - 1) = '}';
  } else {
    m_formatter.Append(result.text, field);
  }
  ++result.points;
  for (const auto& warning : field.result.warnings) {
    if (result.warnings.size() < kWarningsKept)
      result.warnings.push_back(LineMessage(line.number, warning));
    ++result.warning_count;
  }
  return true;
}

// The input's lines, within kBatchLineLimit, with the bytes read so far for the progress bar.
class InputLines {
 public:
  InputLines(std::istream& in, const std::string& name)
      : m_in(in), m_name(name), m_reader(in, kBatchLineLimit) {}

  // The next line into Text(); false at the end, at a failed read and at a line that is too long
  // (TooLong() then names it).
  bool Next() {
    const LineReader::Status status = m_reader.Next(m_text);
    // Relaxed: a count for the progress bar, written for every line (a sequentially consistent
    // store is a full barrier each time).
    m_bytesRead.store(m_reader.BytesRead(), std::memory_order_relaxed);
    if (status == LineReader::Status::kTooLong && m_tooLong.empty())
      m_tooLong = "line " + std::to_string(Number()) + (m_name.empty() ? "" : " of " + m_name) +
                  " is longer than " + std::to_string(kBatchLineLimit) +
                  " bytes, the limit for a batch line";
    return status == LineReader::Status::kLine;
  }
  std::string_view Text() const { return m_text; }
  std::uint64_t Number() const { return m_reader.Number(); }
  std::uint64_t BytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }
  const std::string& TooLong() const { return m_tooLong; }
  bool ReadFailed() const { return m_in.bad(); }

 private:
  std::istream& m_in;
  const std::string& m_name;
  LineReader m_reader;
  std::string_view m_text;  // valid until the next line is read
  std::string m_tooLong;
  std::atomic<std::uint64_t> m_bytesRead{0};
};

using BatchPool = OrderedPool<Chunk, ChunkResult>;

// One run of the batch: the calling thread reads, the pool's workers compute, a writer thread
// writes.
class BatchRun {
 public:
  BatchRun(const BatchOptions& options, unsigned threads, std::istream& in, std::ostream& out)
      : m_options(options),
        m_lines(in, options.input_name),
        m_out(out),
        m_pool(threads, 4 * static_cast<std::size_t>(threads), options.cancel,
               [this](std::string& error) { return SetUpWorker(error); }) {}

  BatchResult Run();

 private:
  BatchPool::Compute SetUpWorker(std::string& error);
  Failure ReadHeader(std::optional<std::string_view>& first);
  void ReadChunks(std::optional<std::string_view> first);
  void WriteResults();
  bool Write(ChunkResult& chunk);
  void ReportProgress();
  Failure DoneFailure() const;
  BatchResult End(Failure failure);

  const BatchOptions& m_options;
  InputLines m_lines;
  std::ostream& m_out;
  BatchColumns m_columns;
  SharedGeoid m_geoid;
  std::atomic<bool> m_geoidClaimed{false};  // a worker has taken on reading m_geoid
  Failure m_geoidFailure;                   // why it could not (set before that worker is ready)
  BatchResult m_result;                     // the writer's counts, then the outcome
  std::string m_lineError;                  // the first bad line's message, from the writer
  StopReason m_drained = StopReason::kDone;
  bool m_featureWritten = false;  // the writer's: the collection has its first Feature
  bool m_flushFailed = false;
  BatchPool m_pool;  // last: its threads stop before the members they use go
};

BatchPool::Compute BatchRun::SetUpWorker(std::string& error) {
  // On a worker, not on the reading thread: a data file that never comes (a FIFO) keeps only the
  // worker waiting, and the reading thread, waiting for the set-ups, wakes it for a stop signal.
  if (!m_geoidClaimed.exchange(true)) {
    m_geoid =
        OpenCalculator({m_options.source.data_dir, ""},
                       m_options.defaults.NeedsGeoid() ? Needs::kGeoid : Needs::kNothing, error);
    if (!m_geoid) {
      m_geoidFailure = {FailureKind::kData, error};
      return {};
    }
  }
  auto worker = std::make_shared<Worker>(m_options, m_columns, m_geoid);
  if (!worker->Open(error)) return {};
  return
      [worker](const Chunk& chunk, ChunkResult& result) { return worker->Compute(chunk, result); };
}

// Reads up to the first line that is not blank: a header sets the columns; a row is left in
// first. The failure that ends the batch before any output otherwise.
Failure BatchRun::ReadHeader(std::optional<std::string_view>& first) {
  while (!m_pool.Stopping() && m_lines.Next()) {
    const std::string_view line = CsvLineText(m_lines.Text(), m_lines.Number());
    if (Trim(line).empty()) continue;
    std::string error;
    const FirstLine kind = ReadBatchHeader(line, m_columns, error);
    if (kind == FirstLine::kBadHeader)
      return {FailureKind::kData, LineMessage(m_lines.Number(), error)};
    if (kind == FirstLine::kData) first = line;
    break;
  }
  if (!m_lines.TooLong().empty()) return {FailureKind::kData, m_lines.TooLong()};
  return {};
}

void BatchRun::ReadChunks(std::optional<std::string_view> first) {
  const std::size_t chunkLines = std::max(1u, m_options.chunk_lines);
  Chunk chunk;
  chunk.Reserve(chunkLines);
  if (first) chunk.Add(m_lines.Number(), *first);
  while (!m_pool.Stopping() && !m_pool.Failed() && m_lines.Next()) {
    if (Trim(m_lines.Text()).empty()) continue;
    chunk.Add(m_lines.Number(), m_lines.Text());
    if (chunk.size() == chunkLines) {
      if (!m_pool.Push(std::move(chunk)) || !m_pool.StartWorkerIfWaiting()) break;
      chunk = Chunk{};
      chunk.Reserve(chunkLines);
    }
  }
  // The lines before a line that is too long are computed and written; the batch then stops
  // with it as its first bad line.
  if (!chunk.empty() && !m_pool.Stopping() && m_pool.Push(std::move(chunk)))
    m_pool.StartWorkerIfWaiting();
}

void BatchRun::ReportProgress() {
  if (m_options.progress) m_options.progress({m_result.points, m_lines.BytesRead()});
}

bool BatchRun::Write(ChunkResult& chunk) {
  std::string_view text = chunk.text.View();
  // The first Feature of a collection has no separator before it.
  if (m_options.geojson && !m_featureWritten && !text.empty()) {
    text.remove_prefix(1);
    m_featureWritten = true;
  }
  m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
  m_result.points += chunk.points;
  m_result.warning_count += chunk.warning_count;
  for (auto& warning : chunk.warnings)
    if (m_result.first_warnings.size() < kWarningsKept)
      m_result.first_warnings.push_back(std::move(warning));
  if (!m_out) return false;
  if (!chunk.error.empty()) m_lineError = chunk.error;
  return true;
}

// The writer thread: the header row, every chunk in input order, the progress.
void BatchRun::WriteResults() {
  if (m_options.format == Format::kCsv) m_out << FieldCsvHeader();
  if (m_options.geojson) m_out << "{\"type\":\"FeatureCollection\",\"features\":[";
  m_drained = m_pool.Drain([this](ChunkResult& chunk) { return Write(chunk); }, {},
                           [this] { ReportProgress(); });
  // A collection is closed only when every row went out: one that stopped at a bad line stays
  // cut off, so that no reader takes it for the whole batch.
  if (m_options.geojson && m_drained == StopReason::kDone && m_lineError.empty() &&
      m_lines.TooLong().empty() && !m_lines.ReadFailed())
    m_out << "\n]}\n";
  m_out.flush();
  m_flushFailed = !m_out;
  ReportProgress();
}

// What a batch that went through to its end fails with: the output, a line that is too long,
// or a failed read.
Failure BatchRun::DoneFailure() const {
  if (m_flushFailed) return OutputWriteFailure();
  if (!m_lines.TooLong().empty()) return {FailureKind::kData, m_lines.TooLong()};
  if (m_lines.ReadFailed())
    return {FailureKind::kInputRead,
            "the input could not be read after line " + std::to_string(m_lines.Number())};
  return {};
}

BatchResult BatchRun::End(Failure failure) {
  m_result.failure = m_pool.WithCancel(std::move(failure));
  m_result.ok = !m_result.failure;
  m_result.lines = m_lines.Number();
  return std::move(m_result);
}

BatchResult BatchRun::Run() {
  // Two workers set up side by side, one of them reading the geoid grid they all share (more
  // start as chunks wait for them). A data file that cannot be read stops the batch before any
  // input: the geoid grid's failure first, then a worker's models'.
  if (!m_pool.StartWorker() || !m_pool.StartWorkersUpTo(2) || !m_pool.WaitWorkersSetUp()) {
    m_pool.Finish(StopReason::kDone);
    return End(m_geoidFailure ? m_geoidFailure : m_pool.SetupFailure());
  }
  // The header decides the columns, so it is read before the writer and the chunks start.
  std::optional<std::string_view> first;
  Failure failure = ReadHeader(first);
  std::string reason;
  if (!failure && !m_pool.StartSinkThread(
                      "kelvor-writer", [this] { WriteResults(); }, reason))
    failure = {FailureKind::kResources, "cannot start the writer thread: " + reason};
  if (failure) {
    m_pool.Finish(StopReason::kDone);
    return End(std::move(failure));
  }
  ReadChunks(first);
  m_pool.Close();
  StopReason stopped = m_pool.Finish(StopReason::kDone);
  if (stopped == StopReason::kDone) stopped = m_drained;  // the writer has ended
  return End(m_pool.FailureOf(stopped, {FailureKind::kData, m_lineError}, DoneFailure()));
}

}  // namespace

BatchResult RunBatch(std::istream& in, std::ostream& out, const BatchOptions& options) {
  unsigned threads = options.threads;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  BatchRun run(options, threads, in, out);
  return run.Run();
}

BatchResult RunBatch(std::istream& in, std::ostream& out, unsigned threads) {
  BatchOptions options;
  options.threads = threads;
  options.defaults.date = Today();
  return RunBatch(in, out, options);
}

}  // namespace kelvor::cli
