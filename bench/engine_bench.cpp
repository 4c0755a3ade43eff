// Engine benchmarks: the cost of one press of the calculate button against the floor set by
// reading the geoid file, and the per-point costs of the field and the geoid lookup.
//
// A press and its floor are measured as at the first press of a dialog just started: before each
// iteration the allocator gives back every freed page (malloc_trim, outside the timing), so the
// 4 MB grid buffer is made of fresh pages that the kernel fills with zeros on first touch. Without
// this the figures depend on what ran before: glibc raises its mmap threshold once a 4 MB block
// has been freed, and from then on such a block comes from the heap with its pages still mapped.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "point_walk.h"
#include "wmm_calculator.h"

namespace {

const std::string& DataDir() {
  static const std::string dir = GetModuleDirectory();
  return dir;
}

// Returns every freed page to the system, outside the timing: the next allocation of the grid
// buffer starts from fresh pages, as in a fresh process.
void StartFresh(benchmark::State& state) {
  state.PauseTiming();
  malloc_trim(0);
  state.ResumeTiming();
}

// The floor of a press: one block read of EGM9615.BIN (in the page cache) into a freshly
// allocated buffer of fresh pages, as every press must make.
void BM_ReadGeoidFileRaw(benchmark::State& state) {
  const std::string path = DataDir() + "EGM9615.BIN";
  constexpr std::size_t kCount = 1441 * 721;
  for (auto _ : state) {
    StartFresh(state);
    std::unique_ptr<float[]> buffer(new float[kCount + 1]);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      state.SkipWithError("EGM9615.BIN not found next to the benchmark");
      break;
    }
    benchmark::DoNotOptimize(std::fread(buffer.get(), 4, kCount, file));
    std::fclose(file);
    benchmark::DoNotOptimize(buffer[kCount / 2]);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCount * 4));
}
BENCHMARK(BM_ReadGeoidFileRaw)->Unit(benchmark::kMicrosecond);

// The same read into a buffer allocated once: what the read costs without fresh pages (the copy
// from the page cache alone).
void BM_ReadGeoidFileRawReusedBuffer(benchmark::State& state) {
  const std::string path = DataDir() + "EGM9615.BIN";
  constexpr std::size_t kCount = 1441 * 721;
  std::unique_ptr<float[]> buffer(new float[kCount + 1]);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      state.SkipWithError("EGM9615.BIN not found next to the benchmark");
      break;
    }
    benchmark::DoNotOptimize(std::fread(buffer.get(), 4, kCount, file));
    std::fclose(file);
  }
}
BENCHMARK(BM_ReadGeoidFileRawReusedBuffer)->Unit(benchmark::kMicrosecond);

// One press in the engine, from fresh pages: build a calculator (reads both files), one request,
// destroy.
void BM_Press(benchmark::State& state) {
  for (auto _ : state) {
    StartFresh(state);
    CWMMCalculator calculator(DataDir());
    benchmark::DoNotOptimize(calculator.ComputeDeclination(2012, 7, 116.3, 39.9));
  }
}
BENCHMARK(BM_Press)->Unit(benchmark::kMicrosecond);

// Construction alone, to split a press into loading and computing.
void BM_Construct(benchmark::State& state) {
  for (auto _ : state) {
    StartFresh(state);
    CWMMCalculator calculator(DataDir());
    benchmark::DoNotOptimize(calculator.m_ok);
  }
}
BENCHMARK(BM_Construct)->Unit(benchmark::kMicrosecond);

// One point: conversion to spherical, time adjustment and the field with all sixteen elements.
void BM_ComputeField(benchmark::State& state) {
  CWMMCalculator c(DataDir());
  PointWalk walk;
  CalendarDate date;
  date.decimal_year = 2012.5;
  for (auto _ : state) {
    walk.Next();
    c.m_geodetic = {walk.lon, walk.lat, 0.5, 0};
    c.WMM_GeodeticToSpherical(c.m_ellipsoid, c.m_geodetic, c.m_spherical);
    c.WMM_TimeAdjustModel(date, *c.m_model, *c.m_timedModel);
    c.WMM_ComputeField(c.m_ellipsoid, c.m_spherical, c.m_geodetic, *c.m_timedModel, c.m_elements);
    benchmark::DoNotOptimize(c.m_elements);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeField);

// The heap allocations the per-point path makes (the Legendre table and its factor array are
// per call by design): reported as a counter per point.
void BM_ComputeFieldAllocations(benchmark::State& state) {
  CWMMCalculator c(DataDir());
  CalendarDate date;
  date.decimal_year = 2012.5;
  const long before = kelvor::AllocationCount();
  for (auto _ : state) {
    c.m_geodetic = {116.3, 39.9, 0, 0};
    c.WMM_GeodeticToSpherical(c.m_ellipsoid, c.m_geodetic, c.m_spherical);
    c.WMM_TimeAdjustModel(date, *c.m_model, *c.m_timedModel);
    c.WMM_ComputeField(c.m_ellipsoid, c.m_spherical, c.m_geodetic, *c.m_timedModel, c.m_elements);
  }
  state.counters["allocations_per_point"] =
      static_cast<double>(kelvor::AllocationCount() - before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_ComputeFieldAllocations);

void BM_GeoidHeight(benchmark::State& state) {
  CWMMCalculator c(DataDir());
  PointWalk walk;
  double height = 0;
  for (auto _ : state) {
    walk.Next();
    c.WMM_GetGeoidHeight(walk.lat, walk.lon, height, c.m_geoid);
    benchmark::DoNotOptimize(height);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeoidHeight);

}  // namespace
