// Runs the benchmarks, then prints the figures Kelvor is held to as ratios from this one run, so
// they hold on a noisy machine (with --benchmark_repetitions, from the medians). The table goes to
// standard output with the console format and to standard error with any other (so
// --benchmark_format=json stays clean JSON).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Keeps every run's real time per iteration (ns) and items per second while the chosen
// reporter prints as usual.
class Recorder : public benchmark::BenchmarkReporter {
 public:
  // Stores the pointer without taking ownership, so the wrapped reporter must outlive the
  // recorder; main declares `display` first for this.
  explicit Recorder(benchmark::BenchmarkReporter* inner) : inner_(inner) {}
  // The library runs the benchmarks only if this returns true, so the inner reporter's answer is
  // passed on.
  bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }
  // With repetitions, a benchmark's median stands for it; without, its one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A run stopped by SkipWithError leaves no figure, so the rows that need it are left out of
      // the table.
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // The run name carries no aggregate suffix, so a median and the single repetitions it sums
      // up share one key.
      const std::string name = run.run_name.str();
      // Other aggregates (mean, stddev) are dropped, and so are single runs once a median is
      // stored. A median arriving after single runs overwrites their figure.
      if (!median && (run.run_type != Run::RT_Iteration || medians_.count(name))) continue;
      if (median) medians_.insert(name);
      Figure& f = figures[name];
      // The adjusted time is per iteration in the benchmark's own unit: 2.5 in milliseconds is
      // stored as 2.5e6 ns, so figures with different units can be divided.
      f.ns = run.GetAdjustedRealTime() * ToNanoseconds(run.time_unit);
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) f.items_per_second = items->second.value;
      const auto allocations = run.counters.find("allocations_per_point");
      if (allocations != run.counters.end()) f.allocations = allocations->second.value;
    }
    // The inner reporter gets every run, including those the loop skipped.
    inner_->ReportRuns(runs);
  }
  void Finalize() override { inner_->Finalize(); }

  // Zero time or rate means nothing was recorded. Allocations start at -1 because 0 is a real
  // result there, and the one the table's target asks for.
  struct Figure {
    double ns = 0, items_per_second = 0, allocations = -1;
  };
  std::map<std::string, Figure> figures;

 private:
  std::set<std::string> medians_;
  static double ToNanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
  benchmark::BenchmarkReporter* inner_;
};

}  // namespace

int main(int argc, char** argv) {
  // Must be worked out before Initialize, which removes the flags it recognises from argv. 19 is
  // the length of "--benchmark_format=".
  bool console = true;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 &&
        std::strcmp(argv[i] + 19, "console") != 0)
      console = false;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Created after Initialize, since it follows the parsed --benchmark_format.
  std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
  Recorder recorder(display.get());
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  auto& f = recorder.figures;
  // Tests count first, so asking for a benchmark that was filtered out doesn't insert an empty
  // figure through operator[].
  auto has = [&](const char* name) { return f.count(name) && f[name].ns > 0; };
  std::FILE* out = console ? stdout : stderr;
  std::fprintf(out, "\n%-52s %14s %10s\n", "Kelvor figure", "value", "target");
  // The target is only printed beside the value, never compared with it.
  auto row = [&](const char* what, double value, const char* unit, const char* target) {
    std::fprintf(out, "%-52s %10.3f %-3s %10s\n", what, value, unit, target);
  };
  if (has("BM_Press") && has("BM_ReadGeoidFileRaw")) {
    row("press / raw geoid file read (both on fresh pages)",
        f["BM_Press"].ns / f["BM_ReadGeoidFileRaw"].ns, "x", "<= 1.5");
    row("  press (fresh pages, as in a fresh dialog)", f["BM_Press"].ns / 1e3, "us", "");
    row("  raw geoid file read (fresh pages)", f["BM_ReadGeoidFileRaw"].ns / 1e3, "us", "");
  }
  if (has("BM_ReadGeoidFileRawReusedBuffer"))
    row("  raw geoid file read (pages reused)", f["BM_ReadGeoidFileRawReusedBuffer"].ns / 1e3, "us",
        "");
  if (has("BM_ComputeField"))
    row("field point (WMM_ComputeField path)", f["BM_ComputeField"].ns / 1e3, "us", "<= 1");
  // Tests the allocation counter itself, not the time, so a count of 0 still gets its row.
  if (f.count("BM_ComputeFieldAllocations") && f["BM_ComputeFieldAllocations"].allocations >= 0)
    row("heap allocations per field point", f["BM_ComputeFieldAllocations"].allocations, "",
        "by design");
  // The field-model library against the engine's point, and its degree-13 model (IGRF) against
  // its degree-12 one.
  const auto ratio = [&](const char* label, const char* name, const char* base,
                         const char* target) {
    // Without both figures the row is dropped silently.
    if (has(name) && has(base)) row(label, f[name].ns / f[base].ns, "x", target);
  };
  ratio("library point (WMM, degree 12) / field point", "BM_FieldModel", "BM_ComputeField",
        "<= 0.5");
  ratio("library grid node (WMM) / field point", "BM_GridNode", "BM_ComputeField", "<= 0.25");
  ratio("library point: IGRF (degree 13) / WMM", "BM_FieldModelIgrf", "BM_FieldModel", "<= 1.2");
  ratio("library grid node: IGRF / WMM", "BM_GridNodeIgrf", "BM_GridNode", "<= 1.2");
  ratio("library point: WMMHR2025 (degree 133) / WMM2025", "BM_FieldModelWmmHr",
        "BM_FieldModelWmm2025", "<= 60");
  ratio("library grid node: WMMHR2025 / WMM2025", "BM_GridNodeWmmHr", "BM_GridNodeWmm2025",
        "<= 10");
  for (const char* name : {"BM_FieldModel", "BM_FieldModelIgrf", "BM_GridNode", "BM_GridNodeIgrf",
                           "BM_FieldModelWmmHr", "BM_GridNodeWmmHr"}) {
    if (!has(name)) continue;
    row((std::string("  ") + name).c_str(), f[name].ns, "ns", "");
    if (f[name].allocations >= 0)
      row((std::string("  ") + name + ": heap allocations per point").c_str(), f[name].allocations,
          "", "0");
  }
  // These keys must match the names the library builds from the registration: "/1" from Arg(1),
  // "/real_time" from UseRealTime. If a registration changes, its rows vanish without an error.
  const char* b1 = "BM_BatchPerPoint/1/real_time";
  const char* b2 = "BM_BatchPerPoint/2/real_time";
  const char* bIgrf = "BM_BatchPerPointIgrf/real_time";
  const char* setUp = "BM_BatchSetUp/real_time";
  if (f.count(b1) && f[b1].items_per_second > 0) {
    // One iteration is a whole batch, so the time per point comes from the rate: 400,000 points
    // per second gives 1e9 / 400,000 = 2500 ns.
    const double perPointNs = 1e9 / f[b1].items_per_second;
    row("batch, 1 thread: points per second", f[b1].items_per_second / 1e3, "k/s", "");
    if (has("BM_ComputeField"))
      row("batch per point (1 thread) / field point", perPointNs / f["BM_ComputeField"].ns, "x",
          "<= 2.0");
    row("batch per point (1 thread, 20000 points)", perPointNs / 1e3, "us", "");
    if (has(setUp)) {
      row("  the batch's set-up (a batch of one point)", f[setUp].ns / 1e6, "ms", "");
      // The set-up is spread over the batch's points: 10 ms is 1e7 / 20000 = 500 ns each, so 2500
      // ns per point leaves 2.0 us. The 20000 must stay equal to kBatchPoints in batch_bench.cpp.
      row("  per point beyond the set-up", (perPointNs - f[setUp].ns / 20000) / 1e3, "us", "");
    }
    if (has("BM_ComputePoint"))
      row("  its computation (geoid, field, grid variation, ...)", f["BM_ComputePoint"].ns / 1e3,
          "us", "");
    if (has("BM_FormatFieldRow"))
      row("  its CSV row (33 numbers, shortest round trip)", f["BM_FormatFieldRow"].ns / 1e3, "us",
          "");
    // An iteration of this benchmark writes the values of all its points, so one number's cost
    // comes from the rate and not from the iteration time.
    if (has("BM_ShortestNumber") && f["BM_ShortestNumber"].items_per_second > 0)
      row("    one number in its shortest form", 1e9 / f["BM_ShortestNumber"].items_per_second,
          "ns", "");
    if (f.count(b2) && f[b2].items_per_second > 0) {
      row("batch, 2 threads: points per second", f[b2].items_per_second / 1e3, "k/s", "");
      row("batch throughput, 2 threads / 1 thread", f[b2].items_per_second / f[b1].items_per_second,
          "x", ">= 1.8");
    }
    // A ratio of times per point, written as rates the other way up: 400 k/s for WMM over 350 k/s
    // for IGRF gives 1.143, IGRF costing about 14% more.
    if (f.count(bIgrf) && f[bIgrf].items_per_second > 0)
      row("batch per point: IGRF (degree 13) / WMM",
          f[b1].items_per_second / f[bIgrf].items_per_second, "x", "<= 1.2");
  }
  // One point from a fresh process against the floor of a C program opening the same files.
  const char* start = "BM_StartFieldPoint/real_time";
  const char* floor = "BM_StartFloor/real_time";
  if (has(start) && has(floor)) {
    row("kelvor-cli field, start to exit / floor", f[start].ns / f[floor].ns, "x", "<= 2");
    row("  kelvor-cli field, start to exit", f[start].ns / 1e6, "ms", "<= 1.0");
    row("  floor (C: the same files, one number)", f[floor].ns / 1e6, "ms", "");
  }
  // The exit status is 0 whatever the figures are; a script that must enforce a target has to read
  // the table.
  return 0;
}
