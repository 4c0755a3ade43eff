// A stop signal against kelvor-cli's commands that write files, while they write: each ends within
// a few seconds with status 128 + signal, and the file it was writing is left as it was, with no
// temporary file beside it or in the temporary directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "cli_test_support.h"
#include "map/gmt_session.h"

namespace kelvor::cli {
namespace {

using test::ReadFile;
using test::ScopedTmpdir;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// Whether kelvor-cli writes rasters here (it was built with GDAL and finds its library).
bool WritesRasters() {
  static const bool writes = [] {
    TempDir dir;
    return test::RunCli({"grid", "--region", "0/1/0/1", "--step", "1", "-o", dir / "g.tif"})
               .status == 0;
  }();
  return writes;
}

// The size of the largest file under dir whose name starts with prefix, bytes (0 when none).
std::uintmax_t LargestFile(const fs::path& dir, const std::string& prefix) {
  std::uintmax_t largest = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code sizeError;
    if (!it->path().filename().string().starts_with(prefix)) continue;
    const auto size = fs::file_size(it->path(), sizeError);
    if (!sizeError) largest = std::max(largest, size);
  }
  return largest;
}

// What shows that a command has started writing: a file under `where` (the output's directory,
// or the temporary directory where GMT draws) named from `prefix` that holds at least 64 kB.
// The outputs' temporary files are named ".NAME.XXXXXX" beside them.
struct Started {
  enum class Where { kOutputs, kTmpdir } where;
  std::string prefix;
};

TEST(KelvorCliSignals, a_stop_signal_ends_every_writing_command_and_leaves_its_files_as_they_were) {
  TempDir input;
  std::string points;
  for (int i = 0; i < 1'000'000; ++i) points += "10,20\n";
  WriteFile(input / "points.csv", points);
  const std::vector<std::string> world = {"--date", "2026-01-01", "--region", "-180/180/-90/90"};
  const auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct Case {
    std::vector<std::string> args;     // "OUT" and "LINES" stand for files in the output directory
    std::vector<std::string> outputs;  // their names there
    Started started;
    bool gdal = false, gmt = false;
  };
  const Started kOutput{Started::Where::kOutputs, "."};
  const Case kCases[] = {
      {{"batch", input / "points.csv", "-o", "OUT"}, {"out.csv"}, kOutput},
      {with({"grid", "--step", "0.02", "-o", "OUT"}, world), {"out.csv"}, kOutput},
      {with({"--format", "json", "grid", "--step", "0.02", "-o", "OUT"}, world),
       {"out.jsonl"},
       kOutput},
      {with({"grid", "--step", "0.02", "-o", "OUT"}, world), {"out.tif"}, kOutput, true},
      {with({"grid", "--step", "0.02", "-o", "OUT"}, world), {"out.nc"}, kOutput, true},
      // The picture is written at the end; the drawing shows in GMT's PostScript page.
      {{"map", "--global", "--step", "0.25", "--date", "2026-01-01", "-o", "OUT",
        "--contours-geojson", "LINES"},
       {"out.png", "lines.geojson"},
       {Started::Where::kTmpdir, "map.ps"},
       false,
       true},
  };
  int signal = SIGTERM;
  for (const Case& c : kCases) {
    signal = signal == SIGINT ? SIGTERM : SIGINT;  // each signal on every other command
    SCOPED_TRACE(test::CommandLine(c.args) + " -> " + c.outputs.front() + ", signal " +
                 std::to_string(signal));
    if (c.gdal && !WritesRasters()) continue;
    if (c.gmt && !MapSupported()) continue;
    TempDir out, tmp, logs;
    const ScopedTmpdir scoped(tmp.path().string());
    std::vector<std::string> args = c.args;
    for (auto& arg : args) {
      if (arg == "OUT") arg = out / c.outputs[0];
      if (arg == "LINES") arg = out / c.outputs[1];
    }
    // Existing files, which the stopped command must leave as they were.
    for (const auto& name : c.outputs) WriteFile(out / name, "old " + name + "\n");
    test::ChildOptions options;
    options.err = ::open((logs / "stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const pid_t pid = test::StartCli(args, options);
    ::close(options.err);
    const fs::path& where = c.started.where == Started::Where::kOutputs ? out.path() : tmp.path();
    bool started = false;
    for (int i = 0; i < 4000 && !started; ++i) {  // a guard of 20 s
      started = LargestFile(where, c.started.prefix) >= 64 * 1024;
      if (!started) ::usleep(5000);
    }
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, signal);
    const int status = test::WaitCli(pid, 30);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_TRUE(started) << "the output never grew to 64 kB";
    EXPECT_EQ(status, 128 + signal) << ReadFile(logs / "stderr");
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(ReadFile(logs / "stderr"),
              "kelvor-cli: error: interrupted; " + (out / c.outputs[0]) + " was not written\n");
    std::vector<std::string> names = c.outputs;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(out.List(), names);
    for (const auto& name : c.outputs) EXPECT_EQ(ReadFile(out / name), "old " + name + "\n");
    EXPECT_TRUE(tmp.List().empty());
  }
}

// The commands that compute a track of dates stop between two dates, also when SIGINT reached
// them ignored (a script's background job inherits it so) and they hold no output file yet: a
// daily track of the poles over 130 years, and a daily series of the high-resolution model.
TEST(KelvorCliSignals, a_stop_signal_ends_a_long_track_of_dates_even_when_inherited_ignored) {
  const std::vector<std::vector<std::string>> kCommands = {
      {"--format", "json", "poles", "--from", "1900-01-01", "--to", "2030-01-01", "--step", "1d",
       "--geojson", "OUT"},
      {"--format", "csv", "series", "--model", "WMMHR2025", "--lat", "51", "--lon", "37", "--from",
       "1900-01-01", "--to", "2030-01-01", "--step", "1d"},
  };
  for (std::vector<std::string> args : kCommands) {
    TempDir out;
    for (auto& arg : args)
      if (arg == "OUT") arg = out / "poles.geojson";
    SCOPED_TRACE(test::CommandLine(args));
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    const pid_t pid = test::StartCli(args);
    ::sigaction(SIGINT, &previous, nullptr);
    // Once the program catches SIGINT (it starts with it ignored, as inherited), and a little
    // later, well inside the computation, which takes a second or more. A signal sent before the
    // handler is in place would be ignored, as the program was told at its start.
    for (int i = 0; i < 20000 && !test::Catches(pid, SIGINT); ++i) ::usleep(1000);  // 20 s guard
    ::usleep(100'000);
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    const int status = test::WaitCli(pid, 30);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_LT(seconds, 3.0);
    EXPECT_TRUE(out.List().empty());
  }
}

// A raster is written as it is computed, block by block: a grid of 3.5 million nodes and four
// bands (110 MB of values) as GeoTIFF or NetCDF peaks well below the size of its values, as a
// streamed CSV grid does. GDAL's default cache held every block until the file closed (190 MB).
TEST(KelvorCliRasters, take_bounded_memory_whatever_their_size) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator holds memory of its own";
#else
  if (!WritesRasters()) GTEST_SKIP() << "this build has no GDAL";
  TempDir out;
  for (const char* name : {"g.tif", "g.nc"}) {
    SCOPED_TRACE(name);
    const pid_t pid = test::StartCli(
        {"grid", "--region", "-180/180/-10/10", "--step", "0.05", "--date", "2026-01-01",
         "--element", "declination,inclination,total_intensity,horizontal_intensity", "-o",
         out / name});
    rusage usage{};
    EXPECT_EQ(test::WaitCli(pid, test::kCommandGuardSeconds, &usage), 0);
    EXPECT_GT(fs::file_size(out / name), 1'000'000u);
    // ru_maxrss is in kilobytes; about 80 MB (GeoTIFF) and 100 MB (NetCDF) are measured, most of
    // it GDAL's libraries and the nodes in flight.
    EXPECT_LT(usage.ru_maxrss, 140 * 1024);
  }
#endif
}

}  // namespace
}  // namespace kelvor::cli
