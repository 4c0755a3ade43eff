// kelvor-cli's batch end to end in memory: CSV lines parsed, all elements computed, CSV
// formatted, with the argument's number of worker threads.
#include <benchmark/benchmark.h>

#include <istream>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/library.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "geomag/elements.h"
#include "geomag/field_session.h"
#include "geomag/point.h"
#include "heap_count.h"
#include "run/batch.h"
#include "string_writer.h"
#include "text/shortest.h"
#include "text/text.h"

namespace {

// Points spread over the globe with heights from 0 to 10 km, one "lat,lon,height" line each.
std::string MakeInput(int points) {
  std::mt19937_64 random(2012);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-180, 180), height(0, 10000);
  std::ostringstream out;
  out.precision(10);
  out << "lat,lon,height\n";
  for (int i = 0; i < points; ++i)
    out << lat(random) << ',' << lon(random) << ',' << height(random) << '\n';
  return out.str();
}

// Reads a string in place, without the copy an istringstream makes of it.
class StringReader : public std::streambuf {
 public:
  explicit StringReader(const std::string& text) {
    char* begin = const_cast<char*>(text.data());  // only ever read
    setg(begin, begin, begin + text.size());
  }
};

constexpr int kBatchPoints = 20000;

// The batch of `points` rows at one date, timed whole with its set-up; items are points.
void RunBatchOf(benchmark::State& state, const kelvor::cli::BatchOptions& options,
                int points = kBatchPoints) {
  static const std::string batch = MakeInput(kBatchPoints);
  const std::string input = points == kBatchPoints ? batch : MakeInput(points);
  // The output buffer is allocated and its pages touched before timing: in real use the rows go
  // to a file, and the growth of an in-memory buffer is not the batch's cost.
  std::string output(static_cast<std::size_t>(points) * 512, '\0');
  const long allocationsBefore = HeapAllocations();
  for (auto _ : state) {
    output.clear();
    StringReader reader(input);
    StringWriter writer(output);
    std::istream in(&reader);
    std::ostream out(&writer);
    const auto result = kelvor::cli::RunBatch(in, out, options);
    if (!result.ok) {
      state.SkipWithError(result.failure.message.c_str());
      break;
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * points);
  // Those of the whole batch (its set-up included: the data files, the chunks) over its points.
  state.counters["allocations_per_point"] =
      static_cast<double>(HeapAllocations() - allocationsBefore) /
      static_cast<double>(state.iterations() * points);
}

// With the WMM of the date (degree 12) and the argument's number of worker threads.
void BM_BatchPerPoint(benchmark::State& state) {
  kelvor::cli::BatchOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  // Inside the model's validity, so no point carries a date warning.
  options.defaults.decimal_year = 2012.5;
  RunBatchOf(state, options);
}
BENCHMARK(BM_BatchPerPoint)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same points in 1995, one thread: IGRF-14 (degree 13; no published error model, so its
// uncertainty cells are empty).
void BM_BatchPerPointIgrf(benchmark::State& state) {
  kelvor::cli::BatchOptions options;
  options.threads = 1;
  options.defaults.decimal_year = 1995.5;
  RunBatchOf(state, options);
}
BENCHMARK(BM_BatchPerPointIgrf)->UseRealTime()->Unit(benchmark::kMillisecond);

// A batch of one point, one thread: the set-up every batch pays once (the worker's data files,
// the geoid grid read into fresh memory among them, its model loaded and checked; the threads).
void BM_BatchSetUp(benchmark::State& state) {
  kelvor::cli::BatchOptions options;
  options.threads = 1;
  options.defaults.decimal_year = 2012.5;
  RunBatchOf(state, options, 1);
}
BENCHMARK(BM_BatchSetUp)->UseRealTime()->Unit(benchmark::kMillisecond);

// The batch's parts for one point, to split its per-point figure: the computation (geoid height,
// field, grid variation, geomagnetic coordinates, uncertainty, checks) and the formatting of the
// row (33 numbers in their shortest round-trip form).
struct PointSample {
  std::unique_ptr<kelvor::cli::FieldSession> models;
  const kelvor::cli::ModelCatalogue::Selection* model = nullptr;
  std::vector<kelvor::cli::PointInput> inputs;
};

PointSample MakePoints(std::size_t count) {
  constexpr double kYear = 2012.5;
  PointSample sample;
  std::string error;
  sample.models = std::make_unique<kelvor::cli::FieldSession>(kelvor::cli::DataSource{},
                                                              kelvor::cli::CatalogueChoice{});
  if (sample.models->Open(error)) sample.model = sample.models->Select(kYear, error);
  std::mt19937_64 random(2012);
  std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-180, 180), height(0, 10000);
  for (std::size_t i = 0; i < count; ++i) {
    kelvor::cli::PointInput input;
    input.latitude = lat(random);
    input.longitude = lon(random);
    input.height = height(random);
    input.decimal_year = kYear;
    sample.inputs.push_back(input);
  }
  return sample;
}

void BM_ComputePoint(benchmark::State& state) {
  // As many points as the batch has and more, so the geoid lookups miss the caches as they do
  // there.
  PointSample sample = MakePoints(32768);
  if (sample.model == nullptr) {
    state.SkipWithError("the data files could not be read");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto result = sample.models->Compute(*sample.model, sample.inputs[i++ & 32767]);
    benchmark::DoNotOptimize(result.elements);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputePoint);

void BM_FormatFieldRow(benchmark::State& state) {
  PointSample sample = MakePoints(256);
  if (sample.model == nullptr) {
    state.SkipWithError("the data files could not be read");
    return;
  }
  std::vector<kelvor::cli::FieldRecord> rows;
  for (const auto& input : sample.inputs) {
    kelvor::cli::FieldRecord row;
    row.input = input;
    row.result = sample.models->Compute(*sample.model, input);
    row.model = sample.model->info;
    rows.push_back(std::move(row));
  }
  kelvor::cli::FieldRowFormatter formatter(kelvor::cli::Format::kCsv);
  std::string text;
  std::size_t i = 0;
  for (auto _ : state) {
    if ((i & 255) == 0) text.clear();
    formatter.Append(text, rows[i++ & 255]);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFieldRow);

// One number of a row in its shortest round-trip form: the element values of 4096 points
// (angles, intensities in nT, yearly rates), written one after another; more values than a
// processor's branch predictor could learn by heart.
void BM_ShortestNumber(benchmark::State& state) {
  PointSample sample = MakePoints(4096);
  if (sample.model == nullptr) {
    state.SkipWithError("the data files could not be read");
    return;
  }
  std::vector<double> values;
  for (const auto& input : sample.inputs) {
    const auto result = sample.models->Compute(*sample.model, input);
    for (const kelvor::cli::ElementInfo& element : kelvor::cli::Elements())
      values.push_back(element.Of(result.elements));
  }
  std::vector<char> text(values.size() * kelvor::cli::kShortestRoom);
  for (auto _ : state) {
    char* out = text.data();
    for (const double value : values) out = kelvor::cli::WriteShortest(out, value);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ShortestNumber);

}  // namespace
