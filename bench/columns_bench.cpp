// libkelvor's column API on one thread: the cost per point of every quantity (to set beside
// BM_ComputePoint, the batch's computation of a point) and of the declination alone.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kelvor/catalogue.h"
#include "kelvor/error.h"
#include "kelvor/field.h"
#include "wmm_calculator.h"

namespace {

using namespace kelvor::geomag;

// As many points as BM_ComputePoint walks, at its date, spread as its points are.
struct Columns {
  std::vector<double> lats, lons, heights, year = {2012.5};
};

const Columns& Points() {
  static const Columns columns = [] {
    Columns c;
    std::mt19937_64 random(2012);
    std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-180, 180), height(0, 10000);
    for (int i = 0; i < 32768; ++i) {
      c.lats.push_back(lat(random));
      c.lons.push_back(lon(random));
      c.heights.push_back(height(random));
    }
    return c;
  }();
  return columns;
}

void RunColumns(benchmark::State& state, bool everything) {
  const Columns& points = Points();
  std::shared_ptr<const Catalogue> catalogue;
  try {
    catalogue = Catalogue::Open(GetModuleDirectory());
  } catch (const Error& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::vector<std::vector<double>> values;
  std::vector<ColumnOutput> outputs;
  for (const QuantityDescription& q : Quantities()) {
    if (!everything && q.quantity != Quantity::kDeclination) continue;
    values.emplace_back(points.lats.size());
  }
  std::size_t next = 0;
  for (const QuantityDescription& q : Quantities())
    if (everything || q.quantity == Quantity::kDeclination)
      outputs.push_back({q.quantity, values[next++]});
  const ColumnInput input{points.lats, points.lons, points.heights, points.year};
  // The models and the geoid are read before timing, as the batch's set-up is not in its
  // per-point figure either.
  ComputeColumns(catalogue, {}, input, outputs);
  for (auto _ : state) {
    ComputeColumns(catalogue, {}, input, outputs);
    benchmark::DoNotOptimize(values.front().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(points.lats.size()));
}

void BM_ColumnsEveryQuantity(benchmark::State& state) {
  RunColumns(state, true);
}
BENCHMARK(BM_ColumnsEveryQuantity)->Unit(benchmark::kMillisecond);

void BM_ColumnsDeclination(benchmark::State& state) {
  RunColumns(state, false);
}
BENCHMARK(BM_ColumnsDeclination)->Unit(benchmark::kMillisecond);

}  // namespace
