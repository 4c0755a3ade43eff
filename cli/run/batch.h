// The batch: CSV points in, one CSV row or JSON object per point out, in input order, on every
// core.
//
// Input: one point a line, as core/batch_input reads it (cells lat,lon[,height][,date], or the
// columns a header line names). Blank lines are skipped and give no output. Lines end in LF,
// CR LF or CR; a line longer than kBatchLineLimit stops the batch.
//
// Output: CSV starts with a header row of the field keys (FieldKeys); JSON is JSON Lines, one
// object a line, the same keys, or a GeoJSON FeatureCollection of them (BatchOptions::geojson).
// Each row is byte for byte what `field` prints for that point.
//
// How it runs: the calling thread reads lines and pushes chunks of them into an OrderedPool;
// each worker thread has its own FieldSession (one calculator built once per worker, each model
// loaded and self-checked the first time a row of the worker needs it) and turns whole chunks
// into output text; a writer thread writes the chunks in input order. At most a window of chunks
// (four per thread) is in flight, so memory does not grow with the input. The first bad line (in
// input order) stops the batch: its message names the line, and output before it may have been
// written (RunBatch's caller decides what becomes of it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/library.h"
#include "format/records.h"
#include "geomag/field_defaults.h"
#include "geomag/field_session.h"
#include "geomag/point.h"

namespace kelvor::cli {

struct BatchProgress {
  std::uint64_t points = 0;      // written so far
  std::uint64_t bytes_read = 0;  // of the input so far
};

// Bytes a batch line may hold, without its line end: a row of four cells in the longest forms
// is some 100 bytes, and memory stays bounded however the input is made.
inline constexpr std::size_t kBatchLineLimit = 4096;

struct BatchOptions {
  std::string input_name;  // names the input in the message for a line that is too long
  DataSource source;
  CatalogueChoice model;         // auto: each row takes the model of its own date
  Format format = Format::kCsv;  // kCsv or kJson
  // With kJson: one GeoJSON FeatureCollection (RFC 7946) instead of JSON Lines, each point a
  // Feature whose Point is [longitude in -180..180, latitude] and whose properties are its JSON
  // object, in input order.
  bool geojson = false;
  FieldDefaults defaults;
  bool strict = false;   // a warning stops the batch as an error
  unsigned threads = 0;  // worker threads; 0: one per core
  unsigned chunk_lines = 256;
  // When it holds a non-zero signal number, the batch stops as soon as it can (a signal handler
  // sets it).
  const std::atomic<int>* cancel = nullptr;
  // Called from the writer thread about ten times a second and once at the end.
  std::function<void(const BatchProgress&)> progress;
};

struct BatchResult {
  bool ok = false;
  // When !ok: kData (a bad or too long line, named; data files that cannot be used),
  // kInputRead ("the input could not be read after line N"), kOutputWrite ("the output could not
  // be written"), kResources (no thread), or kInterrupted (a stop signal, in signal).
  Failure failure;
  std::uint64_t lines = 0;  // the number of the last line read
  std::uint64_t points = 0;
  std::uint64_t warning_count = 0;
  std::vector<std::string> first_warnings;  // "line N: text", the first ten in input order
};

inline constexpr std::size_t kWarningsKept = 10;

BatchResult RunBatch(std::istream& in, std::ostream& out, const BatchOptions& options);

// The batch with the defaults: data next to the executable, today at sea level, CSV out.
BatchResult RunBatch(std::istream& in, std::ostream& out, unsigned threads);

}  // namespace kelvor::cli
