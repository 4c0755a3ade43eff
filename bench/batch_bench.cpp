// kelvor-cli's batch end to end in memory: CSV lines parsed, all elements computed, CSV
// formatted, with the argument's number of worker threads.
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>

#include "batch.h"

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

void BM_BatchPerPoint(benchmark::State& state) {
  constexpr int kPoints = 20000;
  static const std::string input = MakeInput(kPoints);
  kelvor::cli::BatchOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  // Inside the model's validity, so no point carries a date warning.
  options.defaults.decimal_year = 2012.5;
  for (auto _ : state) {
    std::istringstream in(input);
    std::ostringstream out;
    const auto result = kelvor::cli::RunBatch(in, out, options);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_BatchPerPoint)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
