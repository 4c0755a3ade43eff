// A geoid grid cut off in place while it is mapped: the next read of its lost pages is a SIGBUS,
// which the handler turns into kelvor-cli's one-line error and status 1; a SIGBUS anywhere else
// still ends the process by the signal.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_test_support.h"
#include "run/signals.h"
#include "wmm_calculator.h"

namespace kelvor::cli {
namespace {

using test::TempDir;

struct Ended {
  int status = 0;
  std::string err;
};

// Runs body in a child whose standard error goes to a file, after installing the handler.
template <class Body>
Ended InChild(const TempDir& dir, Body body) {
  const std::string errPath = dir / "err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* err = std::freopen(errPath.c_str(), "w", stderr);
    if (err == nullptr) ::_exit(90);
    const rlimit noCore{0, 0};  // the signal's default action writes no core file
    ::setrlimit(RLIMIT_CORE, &noCore);
    InstallBusErrorHandler();
    body();
    ::_exit(91);  // the read did not fault
  }
  Ended ended;
  ::waitpid(pid, &ended.status, 0);
  ended.err = test::ReadFile(errPath);
  return ended;
}

TEST(BusError, a_geoid_grid_cut_off_while_mapped_is_an_error_and_any_other_stays_a_signal) {
  TempDir dir;
  const std::string grid = dir / "EGM9615.BIN";
  std::filesystem::copy_file(GetModuleDirectory() + "EGM9615.BIN", grid);

  const Ended mapped = InChild(dir, [&] {
    CWMMCalculator calculator("", CWMMCalculator::WithoutDataFiles{});
    if (!kelvor::MapGeoidFile(grid, calculator.m_geoid).empty()) ::_exit(92);
    std::filesystem::resize_file(grid, 0);
    volatile float height = calculator.m_geoid.heights[1441 * 700];
    (void)height;
  });
  ASSERT_TRUE(WIFEXITED(mapped.status)) << mapped.status;
  EXPECT_EQ(WEXITSTATUS(mapped.status), 1);
  EXPECT_EQ(mapped.err,
            "kelvor-cli: error: the geoid grid was cut off while it was read (a file of the data "
            "directory was written in place instead of replaced)\n");

  // Another file mapped and cut off the same way, outside any grid.
  const std::string other = dir / "other.bin";
  std::filesystem::copy_file(GetModuleDirectory() + "EGM9615.BIN", other);
  const Ended elsewhere = InChild(dir, [&] {
    std::FILE* file = std::fopen(other.c_str(), "rb");
    if (file == nullptr) ::_exit(93);
    void* at = ::mmap(nullptr, kGeoidFileBytes, PROT_READ, MAP_PRIVATE, ::fileno(file), 0);
    if (at == MAP_FAILED) ::_exit(94);
    std::filesystem::resize_file(other, 0);
    volatile char byte = static_cast<const char*>(at)[kGeoidFileBytes - 1];
    (void)byte;
  });
  ASSERT_TRUE(WIFSIGNALED(elsewhere.status)) << elsewhere.status;
  EXPECT_EQ(WTERMSIG(elsewhere.status), SIGBUS);
  EXPECT_EQ(elsewhere.err, "");
}

}  // namespace
}  // namespace kelvor::cli
