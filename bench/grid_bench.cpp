// kelvor-cli's grid to CSV in memory: a global 0.5° grid of declination (260,281 nodes) computed
// and formatted with the argument's number of worker threads, each worker formatting the rows it
// computes and one thread copying their text out in order.
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>

#include "core/library.h"
#include "geomag/grid_axes.h"
#include "run/grid.h"
#include "string_writer.h"

namespace {

// Items are nodes; the set-up (the data files, the threads) is timed with them, as a user pays it.
void BM_GridCsv(benchmark::State& state) {
  kelvor::cli::GridAxes axes;
  std::string error;
  if (!kelvor::cli::GridAxesOf({-180, 180, -90, 90}, 0.5, axes, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  kelvor::cli::GridOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  options.defaults.decimal_year = 2026.0;
  // The text's pages are touched before timing: in real use the rows go to a file.
  std::string output(axes.Nodes() * 128, '\0');
  for (auto _ : state) {
    output.clear();
    StringWriter writer(output);
    std::ostream out(&writer);
    kelvor::cli::GridResult result;
    const kelvor::cli::GridText text =
        kelvor::cli::GridRowsText(kelvor::cli::Format::kCsv, axes, options, out);
    if (!kelvor::cli::ComputeGrid(axes, options, text, result)) {
      state.SkipWithError(result.failure.message.c_str());
      break;
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(axes.Nodes()));
}
BENCHMARK(BM_GridCsv)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(14)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
