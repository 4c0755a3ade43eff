// Model benchmarks: the self-check a shipped model passes each time it is loaded (evaluation at
// its published test points, and with the reading of its files), and what a ModelSet saves by
// keeping the models it loaded against reading the coefficient file again for each point.
#include <benchmark/benchmark.h>

#include <string>

#include "core/models.h"
#include "core/point.h"
#include "wmm_calculator.h"

namespace {

using kelvor::cli::CheckModel;
using kelvor::cli::ComputePoint;
using kelvor::cli::HeightRef;
using kelvor::cli::ModelChoice;
using kelvor::cli::ModelSet;
using kelvor::cli::PointInput;
using kelvor::cli::ReadTestValues;
using kelvor::cli::SelfCheck;
using kelvor::cli::ShippedModel;
using kelvor::cli::ShippedModels;
using kelvor::cli::TestValues;

const std::string& DataDir() {
  static const std::string dir = GetModuleDirectory();
  return dir;
}

// The shipped model of the benchmark's argument (1..4: WMM2015 to WMM2025).
const ShippedModel& ModelOf(const benchmark::State& state) {
  return ShippedModels()[static_cast<std::size_t>(state.range(0))];
}

// The check alone: the model is in the calculator and its table read; 12 points evaluated
// through ComputePoint and compared. Items are test points.
void BM_ModelSelfCheck(benchmark::State& state) {
  const ShippedModel& model = ModelOf(state);
  CWMMCalculator calculator(DataDir());
  TestValues table;
  std::string error;
  if (!calculator.LoadCoefficientFile(DataDir() + std::string(model.file)) ||
      !ReadTestValues(DataDir() + std::string(model.test_values), table, error)) {
    state.SkipWithError("the model files are not in bin/models next to the benchmark");
    return;
  }
  const std::string label(model.file);
  for (auto _ : state) {
    SelfCheck check = CheckModel(calculator, table, label);
    benchmark::DoNotOptimize(check);
    if (!check.ok) {
      state.SkipWithError(check.error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(table.points.size()));
  state.SetLabel(std::string(model.name));
}
BENCHMARK(BM_ModelSelfCheck)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// What loading a model costs a command: reading the coefficient file and the test values, then
// the check (the files are in the page cache).
void BM_ModelLoadAndSelfCheck(benchmark::State& state) {
  const ShippedModel& model = ModelOf(state);
  CWMMCalculator calculator(DataDir());
  const std::string cof = DataDir() + std::string(model.file);
  const std::string values = DataDir() + std::string(model.test_values);
  for (auto _ : state) {
    TestValues table;
    std::string error;
    if (!calculator.LoadCoefficientFile(cof) || !ReadTestValues(values, table, error)) {
      state.SkipWithError("the model files are not in bin/models next to the benchmark");
      break;
    }
    SelfCheck check = CheckModel(calculator, table, cof);
    benchmark::DoNotOptimize(check);
  }
  state.SetLabel(std::string(model.name));
}
BENCHMARK(BM_ModelLoadAndSelfCheck)->Arg(4)->Unit(benchmark::kMicrosecond);

// Reading a coefficient file into the calculator, without a check.
void BM_CoefficientFileLoad(benchmark::State& state) {
  CWMMCalculator calculator(DataDir());
  const std::string cof = DataDir() + std::string(ModelOf(state).file);
  for (auto _ : state) {
    if (!calculator.LoadCoefficientFile(cof)) {
      state.SkipWithError("the model files are not in bin/models next to the benchmark");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CoefficientFileLoad)->Arg(4)->Unit(benchmark::kMicrosecond);

// A point whose date needs another model than the point before (the worst order for a batch with
// mixed dates): range(0) = 1, a ModelSet that swaps in the model it keeps; 0, reading the
// coefficient file again for every point. Items are points.
void BM_AlternatingModels(benchmark::State& state) {
  const bool kept = state.range(0) == 1;
  ModelSet set({DataDir(), ""}, ModelChoice{});
  std::string error;
  if (!set.Open(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CWMMCalculator& calculator = set.Calculator();
  const double years[2] = {2021.5, 2026.5};
  const std::string files[2] = {DataDir() + "models/WMM2020.COF", DataDir() + "models/WMM2025.COF"};
  int i = 0;
  for (auto _ : state) {
    const double year = years[i];
    CWMMCalculator* used = &calculator;
    if (kept) {
      used = set.Select(year, error);
    } else if (!calculator.LoadCoefficientFile(files[i])) {
      used = nullptr;
    }
    if (used == nullptr) {
      state.SkipWithError("a model could not be loaded");
      break;
    }
    const auto result = ComputePoint(*used, PointInput{45, 10, 0, HeightRef::kMeanSeaLevel, year});
    benchmark::DoNotOptimize(result.elements.declination);
    i ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kept ? "kept models (ModelSet)" : "file read per point");
}
BENCHMARK(BM_AlternatingModels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
