// Model benchmarks: the self-check a shipped model passes each time it is loaded (evaluation at
// its published test points, and with the reading of its files), and what a FieldSession saves by
// keeping the models it loaded against reading the coefficient file again for each point.
#include <benchmark/benchmark.h>

#include <string>

#include "core/library.h"
#include "field_model.h"
#include "geomag/field_session.h"
#include "geomag/point.h"
#include "geomag/shipped_models.h"
#include "wmm_calculator.h"

namespace {

using kelvor::cli::CatalogueChoice;
using kelvor::cli::CheckModel;
using kelvor::cli::ComputePoint;
using kelvor::cli::FieldSession;
using kelvor::cli::HeightRef;
using kelvor::cli::PointInput;
using kelvor::cli::PointModel;
using kelvor::cli::ReadTestValues;
using kelvor::cli::SelfCheck;
using kelvor::cli::ShippedModel;
using kelvor::cli::ShippedModels;
using kelvor::cli::TestValues;
using kelvor::fieldmodel::Evaluator;
using kelvor::fieldmodel::ReadModelFile;

const std::string& DataDir() {
  static const std::string dir = GetModuleDirectory();
  return dir;
}

// The shipped model of the benchmark's argument, its index in ShippedModels (0: IGRF14, 1 to 5:
// WMM2010 to WMM2025).
const ShippedModel& ModelOf(const benchmark::State& state) {
  return ShippedModels()[static_cast<std::size_t>(state.range(0))];
}

// The check alone: the model read and its table too; its test points evaluated and compared.
// Items are test points.
void BM_ModelSelfCheck(benchmark::State& state) {
  const ShippedModel& shipped = ModelOf(state);
  auto read = ReadModelFile(DataDir() + std::string(shipped.file));
  TestValues table;
  std::string error;
  if (!read || !ReadTestValues(DataDir() + std::string(shipped.test_values), table, error)) {
    state.SkipWithError("the model files are not in bin/models next to the benchmark");
    return;
  }
  Evaluator evaluator(*read.model);
  const std::string label(shipped.file);
  for (auto _ : state) {
    SelfCheck check = CheckModel(evaluator, table, label);
    benchmark::DoNotOptimize(check);
    if (!check.ok) {
      state.SkipWithError(check.error.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(table.points.size()));
  state.SetLabel(std::string(shipped.name));
}
BENCHMARK(BM_ModelSelfCheck)->Arg(0)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);

// What loading a model costs a command: reading the coefficient file and the test values, then
// the check (the files are in the page cache).
void BM_ModelLoadAndSelfCheck(benchmark::State& state) {
  const ShippedModel& shipped = ModelOf(state);
  const std::string file = DataDir() + std::string(shipped.file);
  const std::string values = DataDir() + std::string(shipped.test_values);
  for (auto _ : state) {
    auto read = ReadModelFile(file);
    TestValues table;
    std::string error;
    if (!read || !ReadTestValues(values, table, error)) {
      state.SkipWithError("the model files are not in bin/models next to the benchmark");
      break;
    }
    Evaluator evaluator(*read.model);
    SelfCheck check = CheckModel(evaluator, table, file);
    benchmark::DoNotOptimize(check);
  }
  state.SetLabel(std::string(shipped.name));
}
BENCHMARK(BM_ModelLoadAndSelfCheck)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

// Reading a model file into the library, without a check.
void BM_CoefficientFileLoad(benchmark::State& state) {
  const std::string file = DataDir() + std::string(ModelOf(state).file);
  for (auto _ : state) {
    auto read = ReadModelFile(file);
    if (!read) {
      state.SkipWithError("the model files are not in bin/models next to the benchmark");
      break;
    }
    benchmark::DoNotOptimize(read.model);
  }
  state.SetLabel(std::string(ModelOf(state).name));
}
BENCHMARK(BM_CoefficientFileLoad)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

// A point whose date needs another model than the point before (the worst order for a batch with
// mixed dates): range(0) = 1, a FieldSession that keeps the models it loaded; 0, reading the
// coefficient file again for every point. Items are points.
void BM_AlternatingModels(benchmark::State& state) {
  const bool kept = state.range(0) == 1;
  FieldSession set({DataDir(), ""}, CatalogueChoice{});
  std::string error;
  if (!set.Open(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double years[2] = {2021.5, 2026.5};
  const std::string files[2] = {DataDir() + "models/WMM2020.COF", DataDir() + "models/WMM2025.COF"};
  int i = 0;
  for (auto _ : state) {
    const double year = years[i];
    const PointInput input{45, 10, 0, HeightRef::kMeanSeaLevel, year};
    double declination = 0;
    if (kept) {
      const auto* model = set.Select(year, error);
      if (model == nullptr) {
        state.SkipWithError(error.c_str());
        break;
      }
      declination = set.Compute(*model, input).elements.declination;
    } else {
      auto read = ReadModelFile(files[i]);
      if (!read) {
        state.SkipWithError("a model could not be loaded");
        break;
      }
      Evaluator evaluator(*read.model);
      evaluator.SetDate(year);
      PointModel model;
      model.evaluator = &evaluator;
      declination = ComputePoint(set.Calculator(), model, input).elements.declination;
    }
    benchmark::DoNotOptimize(declination);
    i ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(kept ? "kept models (FieldSession)" : "file read per point");
}
BENCHMARK(BM_AlternatingModels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
