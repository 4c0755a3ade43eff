// Field-model library benchmarks: one point with every element and rate (BM_FieldModel), and one
// node of a latitude row, declination only (BM_GridNode), for the degree-12 WMM of the engine's
// WMM.COF and for IGRF-14 (degree 13). Every heap allocation of the program is counted (global
// operator new replaced below) and reported per point.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "field_model.h"
#include "heap_count.h"
#include "point_walk.h"
#include "wmm_calculator.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Counting replacements of the global allocation functions; the sized and nothrow forms of the
// standard library call these. (GCC takes the free in operator delete for a mismatch with new.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

long HeapAllocations() {
  return g_allocations.load();
}

namespace {

using kelvor::fieldmodel::Evaluator;
using kelvor::fieldmodel::Model;

const Model& LoadedModel(const std::string& file) {
  static const std::string dir = GetModuleDirectory();
  auto result = kelvor::fieldmodel::ReadModelFile(dir + file);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error.Message().c_str());
    std::abort();
  }
  return *new Model(std::move(*result.model));
}

const Model& Wmm() {
  static const Model& model = LoadedModel("WMM.COF");
  return model;
}

const Model& Igrf() {
  static const Model& model = LoadedModel("models/IGRF14.shc");
  return model;
}

// The current standard model and its high-resolution edition (degree 133), on one date.
const Model& Wmm2025() {
  static const Model& model = LoadedModel("models/WMM2025.COF");
  return model;
}

const Model& WmmHr() {
  static const Model& model = LoadedModel("models/WMMHR2025.COF");
  return model;
}

// Heap allocations per call of f, over 10,000 calls outside the timing (the timed loop also sees
// Google Benchmark's own bookkeeping).
template <class F>
double AllocationsPerCall(F f) {
  constexpr int kCalls = 10000;
  const long before = g_allocations.load();
  for (int i = 0; i < kCalls; ++i) f(i);
  return static_cast<double>(g_allocations.load() - before) / kCalls;
}

// One point: every element and its rate, the date fixed.
void FieldModelPoints(benchmark::State& state, const Model& model, double date = 2012.5) {
  Evaluator evaluator(model);
  evaluator.SetDate(date);
  PointWalk walk;
  for (auto _ : state) {
    walk.Next();
    benchmark::DoNotOptimize(evaluator.Evaluate(walk.lat, walk.lon, 0.5));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocations_per_point"] = AllocationsPerCall([&](int) {
    walk.Next();
    benchmark::DoNotOptimize(evaluator.Evaluate(walk.lat, walk.lon, 0.5));
  });
}

// One node of a one-degree grid, declination only: a row's shared part at its first node, then
// the longitude terms of each node.
void GridNodes(benchmark::State& state, const Model& model, double date = 2012.5) {
  Evaluator evaluator(model);
  evaluator.SetDate(date);
  constexpr int kRowNodes = 361;
  double lat = -89.5;
  int node = kRowNodes;
  for (auto _ : state) {
    if (node == kRowNodes) {
      node = 0;
      lat = lat >= 89.5 ? -89.5 : lat + 1;
      evaluator.BeginRow(lat, 0.5);
    }
    benchmark::DoNotOptimize(evaluator.DeclinationInRow(-180.0 + node));
    ++node;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocations_per_point"] = AllocationsPerCall([&](int i) {
    if (i % kRowNodes == 0) evaluator.BeginRow(-60.5 + i / kRowNodes, 0.5);
    benchmark::DoNotOptimize(evaluator.DeclinationInRow(-180.0 + i % kRowNodes));
  });
}

void BM_FieldModel(benchmark::State& state) {
  FieldModelPoints(state, Wmm());
}
BENCHMARK(BM_FieldModel);

void BM_FieldModelIgrf(benchmark::State& state) {
  FieldModelPoints(state, Igrf());
}
BENCHMARK(BM_FieldModelIgrf);

void BM_GridNode(benchmark::State& state) {
  GridNodes(state, Wmm());
}
BENCHMARK(BM_GridNode);

void BM_GridNodeIgrf(benchmark::State& state) {
  GridNodes(state, Igrf());
}
BENCHMARK(BM_GridNodeIgrf);

// WMMHR-2025 against WMM2025 in the same run: a point costs about the ratio of their
// coefficients (9,044 to 90), a grid node at one height about the ratio of their orders (134 to
// 13), the row's shared part spread over its nodes.
void BM_FieldModelWmm2025(benchmark::State& state) {
  FieldModelPoints(state, Wmm2025(), 2027.0);
}
BENCHMARK(BM_FieldModelWmm2025);

void BM_FieldModelWmmHr(benchmark::State& state) {
  FieldModelPoints(state, WmmHr(), 2027.0);
}
BENCHMARK(BM_FieldModelWmmHr);

void BM_GridNodeWmm2025(benchmark::State& state) {
  GridNodes(state, Wmm2025(), 2027.0);
}
BENCHMARK(BM_GridNodeWmm2025);

void BM_GridNodeWmmHr(benchmark::State& state) {
  GridNodes(state, WmmHr(), 2027.0);
}
BENCHMARK(BM_GridNodeWmmHr);

}  // namespace
