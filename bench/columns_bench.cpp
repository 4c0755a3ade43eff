// libkelvor's column API alone: a million points spread over the globe at one date, every
// quantity or the declination alone, on the argument's number of threads. The baseline the
// Python module's cost per point is compared with (bench/python_bench.py).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kelvor/calendar.h"
#include "kelvor/catalogue.h"
#include "kelvor/field.h"

namespace {

namespace kg = kelvor::geomag;

constexpr std::size_t kPoints = 1'000'000;

struct Columns {
  std::vector<double> lat, lon;
  Columns() {
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> a(-89.9, 89.9), b(-180, 180);
    for (std::size_t i = 0; i < kPoints; ++i) {
      lat.push_back(a(random));
      lon.push_back(b(random));
    }
  }
};

void Run(benchmark::State& state, bool all) {
  static const Columns columns;
  static const auto catalogue = kg::Catalogue::Open(KELVOR_BENCH_DATA_DIR);
  const double height = 0, year = kg::DecimalYearOf({2026, 6, 1});
  std::vector<std::vector<double>> values;
  std::vector<kg::ColumnOutput> outputs;
  for (const kg::QuantityDescription& q : kg::Quantities()) {
    if (!all && q.quantity != kg::Quantity::kDeclination) continue;
    values.emplace_back(kPoints);
    outputs.push_back({q.quantity, values.back()});
  }
  kg::ColumnOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  const kg::ColumnInput input{columns.lat, columns.lon, {&height, 1}, {&year, 1}};
  for (auto _ : state) {
    kg::ComputeColumns(catalogue, {}, input, outputs, options);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

void BM_ComputeColumnsAll(benchmark::State& state) {
  Run(state, true);
}
void BM_ComputeColumnsDeclination(benchmark::State& state) {
  Run(state, false);
}

BENCHMARK(BM_ComputeColumnsAll)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ComputeColumnsDeclination)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
