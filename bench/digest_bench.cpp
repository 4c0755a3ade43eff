// What the data checks of kelvor-cli cost: SHA-256 over a buffer of the geoid grid's length with
// each implementation, and the whole opening of the geoid grid (read, range of heights, digest)
// against the engine's reading alone.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/point.h"
#include "geomag/sha256.h"
#include "wmm_calculator.h"

namespace {

using kelvor::cli::Sha256;
using kelvor::cli::Sha256Engine;

// Argument 0: the portable code, 1: the SHA extensions. Bytes are counted.
void BM_Sha256GeoidSize(benchmark::State& state) {
  const auto engine = state.range(0) == 0 ? Sha256Engine::kPortable : Sha256Engine::kShaExtensions;
  if (engine == Sha256Engine::kShaExtensions && !kelvor::cli::Sha256ExtensionsAvailable()) {
    state.SkipWithError("this processor has no SHA extensions");
    return;
  }
  std::vector<std::byte> data(kelvor::kGeoidFileBytes);
  std::mt19937 random(1);
  for (std::byte& b : data) b = static_cast<std::byte>(random());
  for (auto _ : state) benchmark::DoNotOptimize(Sha256(data, engine));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256GeoidSize)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The geoid grid as the engine reads it for the dialog (no checks).
void BM_GeoidReadByTheEngine(benchmark::State& state) {
  const std::string dir = GetModuleDirectory();
  for (auto _ : state) {
    CWMMCalculator calculator(dir, CWMMCalculator::WithoutDataFiles{});
    benchmark::DoNotOptimize(calculator.WMM_InitializeGeoid(calculator.m_geoid));
  }
}
BENCHMARK(BM_GeoidReadByTheEngine)->Unit(benchmark::kMicrosecond);

// The geoid grid as kelvor-cli opens it: the file's type and size, the read, the digest.
void BM_GeoidOpenedByTheCli(benchmark::State& state) {
  std::string error;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kelvor::cli::OpenCalculator({"", ""}, kelvor::cli::Needs::kGeoid, error));
  if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_GeoidOpenedByTheCli)->Unit(benchmark::kMicrosecond);

}  // namespace
