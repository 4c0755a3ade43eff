// One point from a fresh process: kelvor-cli field started, run to its exit and waited for,
// against the floor (start_floor.c: the same files opened, one number printed, plain C) in the
// same run; and the geoid grid's opening in-process, with its digest computed and with the
// verdict the per-user cache keeps for the installed file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/library.h"
#include "geomag/point.h"
#include "geomag/verdict_cache.h"
#include "wmm_calculator.h"

extern char** environ;

namespace {

// Runs args (args[0] a path) with its output to /dev/null and waits for it; false unless it
// exited with 0.
bool RunToExit(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunProcess(benchmark::State& state, const std::vector<std::string>& args) {
  if (!RunToExit(args)) {
    state.SkipWithError(("cannot run " + args.front()).c_str());
    return;
  }
  for (auto _ : state)
    if (!RunToExit(args)) state.SkipWithError(("cannot run " + args.front()).c_str());
}

void BM_StartFloor(benchmark::State& state) {
  RunProcess(state, {KELVOR_START_FLOOR_PATH, GetModuleDirectory()});
}
BENCHMARK(BM_StartFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// The command of the issue, at the data directory beside the program.
void BM_StartFieldPoint(benchmark::State& state) {
  RunProcess(state,
             {KELVOR_CLI_PATH, "field", "--lat", "39.9", "--lon", "116.3", "--date", "2026-01-01"});
}
BENCHMARK(BM_StartFieldPoint)->UseRealTime()->Unit(benchmark::kMillisecond);

// The start and the command line alone.
void BM_StartVersion(benchmark::State& state) {
  RunProcess(state, {KELVOR_CLI_PATH, "--version"});
}
BENCHMARK(BM_StartVersion)->UseRealTime()->Unit(benchmark::kMillisecond);

// The geoid grid opened as every sea-level command opens it: argument 0 with its digest computed
// (the cache lies where it cannot be written), 1 with the cached verdict of the installed file.
void BM_StartGeoidOpen(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() / "kelvor-bench-cache";
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_CACHE_HOME", state.range(0) == 0 ? "/proc/kelvor-bench-no-cache" : dir.c_str(), 1);
  std::string error;
  if (state.range(0) == 1) {
    kelvor::FileIdentity identity;
    CWMMCalculator calculator("", CWMMCalculator::WithoutDataFiles{});
    if (kelvor::MapGeoidFile(GetModuleDirectory() + "EGM9615.BIN", calculator.m_geoid, &identity)
            .empty())
      kelvor::geomag::VerdictCache(kelvor::geomag::VerdictCache::DefaultPath(), 0)
          .Remember(identity, kelvor::geomag::ShippedGeoidSha256());
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kelvor::geomag::OpenCalculator({"", ""}, kelvor::geomag::Needs::kGeoid, error));
  old != nullptr ? ::setenv("XDG_CACHE_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(dir);
  if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_StartGeoidOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
