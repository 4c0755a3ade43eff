// kelvor-cli's outputs, stop signals and threads: where the bytes of -o go, outputs that appear
// together or not at all, output that did not reach its last byte, a stop signal whatever the
// command waits on, threads the system refuses, and where the progress bar is drawn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_test_support.h"
#include "run/fd_streams.h"
#include "run/output_files.h"
#include "run/output_paths.h"
#include "run/signals.h"

namespace kelvor::cli {
namespace {

using test::ChildOptions;
using test::Lines;
using test::ReadFile;
using test::RunCliWith;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

const std::string kPoints = "10,20\n-33.9,18.4\n";

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A command line from its pieces.
std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A descriptor closed at the end of the scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(PlanOutput, decides_by_the_path_as_given) {
  TempDir dir;
  WriteFile(dir / "file.csv", "x\n");
  ASSERT_EQ(::symlink((dir / "file.csv").c_str(), (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir / "to-null").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/stdout", (dir / "to-stdout").c_str()), 0);
  ASSERT_EQ(::symlink("missing.csv", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
  using Kind = OutputPlan::Kind;
  struct Case {
    std::string path;
    Kind kind;
    std::string target;  // kReplace and kDirect
    int fd;              // kDescriptor
  };
  const Case kCases[] = {
      {dir / "file.csv", Kind::kReplace, dir / "file.csv", -1},
      {dir / "new.csv", Kind::kReplace, dir / "new.csv", -1},
      // A link to a regular file: its target is replaced, the link stays.
      {dir / "to-file", Kind::kReplace, fs::canonical(dir / "file.csv").string(), -1},
      {dir / "dangling", Kind::kReplace, (fs::canonical(dir.path()) / "missing.csv").string(), -1},
      {"/dev/stdout", Kind::kDescriptor, "", 1},
      {"/dev/stderr", Kind::kDescriptor, "", 2},
      {dir / "to-stdout", Kind::kDescriptor, "", 1},
      {"/dev/fd/" + std::to_string(pipeFds[1]), Kind::kDescriptor, "", pipeFds[1]},
      {"/proc/self/fd/" + std::to_string(pipeFds[1]), Kind::kDescriptor, "", pipeFds[1]},
      {dir / "fifo", Kind::kDirect, dir / "fifo", -1},
      {"/dev/null", Kind::kDirect, "/dev/null", -1},
      {dir / "to-null", Kind::kDirect, dir / "to-null", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    OutputPlan plan;
    std::string error;
    ASSERT_TRUE(PlanOutput(c.path, plan, error)) << error;
    EXPECT_EQ(plan.kind, c.kind);
    if (c.kind == Kind::kDescriptor)
      EXPECT_EQ(plan.fd, c.fd);
    else
      EXPECT_EQ(plan.target, c.target);
  }
  // What cannot be written at all.
  for (const std::string& path :
       {dir.path().string(), "/dev/fd/" + std::to_string(pipeFds[0]), std::string("/dev/fd/999")}) {
    SCOPED_TRACE(path);
    OutputPlan plan;
    std::string error;
    EXPECT_FALSE(PlanOutput(path, plan, error));
    EXPECT_TRUE(error.starts_with("cannot write " + path + ": ")) << error;
  }
}

// Two outputs: both appear with their modes kept, or, when the second cannot be renamed into
// place, the first is taken back (an earlier file restored, a new one removed) and no temporary
// file stays.
TEST(OutputSet, appears_together_or_takes_back_what_it_renamed) {
  for (const bool firstExisted : {true, false}) {
    SCOPED_TRACE(firstExisted ? "replacing a file" : "a new file");
    TempDir dir;
    const std::string first = dir / "map.png", second = dir / "lines.geojson";
    if (firstExisted) {
      WriteFile(first, "earlier picture");
      ::chmod(first.c_str(), 0640);
    }
    OutputSet outputs;
    std::string error;
    ASSERT_TRUE(outputs.Open({first, second}, error)) << error;
    outputs[0].Stream() << "new picture";
    outputs[1].Stream() << "new lines";
    // The second target turns into a directory that holds a file: its rename fails.
    ASSERT_TRUE(fs::create_directory(second));
    WriteFile(second + "/keep", "");
    EXPECT_FALSE(outputs.Commit(error));
    EXPECT_TRUE(error.starts_with("cannot write " + second + ": ")) << error;
    if (firstExisted) {
      EXPECT_EQ(ReadFile(first), "earlier picture");
      EXPECT_EQ(ModeOf(first), 0640u);
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"lines.geojson", "map.png"}));
    } else {
      EXPECT_EQ(dir.List(), std::vector<std::string>{"lines.geojson"});
    }
  }
  TempDir dir;
  const std::string first = dir / "map.png", second = dir / "lines.geojson";
  WriteFile(first, "earlier picture");
  ::chmod(first.c_str(), 0640);
  OutputSet outputs;
  std::string error;
  ASSERT_TRUE(outputs.Open({first, second}, error)) << error;
  outputs[0].Stream() << "new picture";
  outputs[1].Stream() << "new lines";
  ASSERT_TRUE(outputs.Commit(error)) << error;
  EXPECT_EQ(ReadFile(first), "new picture");
  EXPECT_EQ(ReadFile(second), "new lines");
  EXPECT_EQ(ModeOf(first), 0640u);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"lines.geojson", "map.png"}));
}

// A stop signal that arrives once every byte is written, before the rename (while a raster is
// closed or a picture converted), still leaves the targets as they were: a single output and a
// set of two, the files there before unchanged and no temporary file left.
TEST(OutputFile, a_stop_signal_before_the_rename_leaves_the_target_as_it_was) {
  TempDir dir;
  const std::string first = dir / "out.csv", second = dir / "lines.geojson";
  WriteFile(first, "earlier rows\n");
  WriteFile(second, "earlier lines\n");
  {
    const StopSignals signals;
    OutputFile output;
    std::string error;
    ASSERT_TRUE(output.Open(first, error)) << error;
    output.Stream() << "new rows\n";
    ASSERT_TRUE(output.Finish(error)) << error;
    ::raise(SIGTERM);  // the first signal only sets the flag
    EXPECT_EQ(StopSignals::Signal(), SIGTERM);
    EXPECT_FALSE(output.Install(error));
    EXPECT_EQ(error, "interrupted; " + first + " was not written");

    OutputSet outputs;
    ASSERT_TRUE(outputs.Open({first, second}, error)) << error;
    outputs[0].Stream() << "new rows\n";
    outputs[1].Stream() << "new lines\n";
    EXPECT_FALSE(outputs.Commit(error));
  }
  { const StopSignals cleared; }  // a new StopSignals clears the flag for the tests after this one
  EXPECT_EQ(ReadFile(first), "earlier rows\n");
  EXPECT_EQ(ReadFile(second), "earlier lines\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"lines.geojson", "out.csv"}));
}

// batch refuses (a usage error) an output that is its input, under any name, and leaves the
// input as it was.
TEST(KelvorCliOutput, refuses_an_output_that_is_an_input_in_any_spelling) {
  TempDir dir;
  const std::string input = dir / "a.csv", cof = dir / "model.COF";
  WriteFile(input, kPoints);
  WriteFile(cof, ReadFile(test::kModelsDir + "/WMM2025.COF"));
  fs::create_directory(dir / "sub");
  ASSERT_EQ(::symlink("a.csv", (dir / "link.csv").c_str()), 0);
  ASSERT_EQ(::link(input.c_str(), (dir / "hard.csv").c_str()), 0);
  const auto listing = dir.List();
  struct Case {
    std::vector<std::string> args;
    std::string stdinFrom;     // a file standard input is redirected from
    std::string stdoutAppend;  // a file standard output appends to
    std::string cwd;
    std::string err;
  };
  const std::string sameAs = " is the input file ";
  const Case kCases[] = {
      {{"batch", input, "-o", input}, "", "", "", "-o " + input + sameAs + input},
      {{"batch", "a.csv", "-o", "./a.csv"}, "", "", dir.path(), "-o ./a.csv" + sameAs + "a.csv"},
      {{"batch", input, "-o", dir / "sub/../a.csv"},
       "",
       "",
       "",
       "-o " + (dir / "sub/../a.csv") + sameAs + input},
      {{"batch", input, "-o", dir / "link.csv"},
       "",
       "",
       "",
       "-o " + (dir / "link.csv") + sameAs + input},
      {{"batch", dir / "link.csv", "-o", dir / "hard.csv"},
       "",
       "",
       "",
       "-o " + (dir / "hard.csv") + sameAs + (dir / "link.csv")},
      {{"batch", "-", "-o", input},
       input,
       "",
       "",
       "-o " + input + " is the file standard input is read from"},
      {{"batch", "-o", dir / "hard.csv"},
       input,
       "",
       "",
       "-o " + (dir / "hard.csv") + " is the file standard input is read from"},
      {{"batch", input}, "", input, "", "standard output" + sameAs + input},
      {{"--cof", cof, "batch", input, "-o", cof},
       "",
       "",
       "",
       "-o " + cof + " is the coefficient file --cof " + cof},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    ChildOptions options;
    Fd in, out;
    if (!c.stdinFrom.empty()) options.in = in.fd = ::open(c.stdinFrom.c_str(), O_RDONLY);
    if (!c.stdoutAppend.empty())
      options.out = out.fd = ::open(c.stdoutAppend.c_str(), O_WRONLY | O_APPEND);
    options.cwd = c.cwd;
    const auto r = RunCliWith(c.args, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kelvor-cli: error: " + c.err + " (see --help)\n");
    EXPECT_EQ(ReadFile(input), kPoints);
    EXPECT_EQ(ReadFile(cof), ReadFile(test::kModelsDir + "/WMM2025.COF"));
    EXPECT_EQ(dir.List(), listing);
  }
}

// Every command that writes a file, and every command's standard output, refuses to write over
// the coefficient file, a data file of --data-dir or another of its outputs, under any name,
// before anything is written: the model, the data and the other files stay as they were.
TEST(KelvorCliOutput, no_command_writes_over_its_inputs_or_one_output_over_another) {
  TempDir dir;
  const std::string model = ReadFile(test::kModelsDir + "/WMM2025.COF");
  const std::string cof = dir / "my.COF", data = dir / "data";
  WriteFile(cof, model);
  WriteFile(dir / "p.csv", kPoints);
  fs::create_directory(data);
  WriteFile(data + "/WMM.COF", model);
  // Links that give the model the extension a command requires of its output.
  for (const char* name : {"cof.svg", "cof.png", "cof.geojson"})
    ASSERT_EQ(::symlink("my.COF", (dir / name).c_str()), 0);
  WriteFile(dir / "sp.png", "");  // as `> sp.png` leaves it
  WriteFile(dir / "pg.geojson", "");
  const auto listing = dir.List();
  const std::vector<std::string> withCof = {"--cof", cof};
  const std::vector<std::string> region = {"--region", "0/2/0/2", "--step",
                                           "1",        "--date",  "2026-01-01"};
  const std::vector<std::string> place = {"--lat", "10", "--lon", "20"};
  const std::vector<std::string> point = {"--lat", "10", "--lon", "20", "--date", "2026-01-01"};
  const std::vector<std::string> track = {"--from", "2025-01-01", "--to", "2026-01-01"};
  const std::string isCof = " is the coefficient file --cof " + cof + " (see --help)";
  struct Case {
    std::vector<std::string> args;
    std::string stdoutTo;  // a file standard output appends to (empty: none)
    std::string err;
  };
  const Case kCases[] = {
      {Join({withCof, {"grid", "-o", cof}, region}), "", "-o " + cof + isCof},
      {Join({withCof, {"--format", "json", "grid", "-o", cof}, region}), "", "-o " + cof + isCof},
      {Join({withCof, {"--format", "geotiff", "grid", "-o", cof}, region}), "",
       "-o " + cof + isCof},
      {Join({withCof, {"--format", "netcdf", "grid", "-o", cof}, region}), "", "-o " + cof + isCof},
      {Join({withCof, {"grid"}, region}), cof, "standard output" + isCof},
      {Join({withCof, {"diagram", "-o", dir / "cof.svg"}, point}), "",
       "-o " + (dir / "cof.svg") + isCof},
      {Join({withCof, {"map", "-o", dir / "cof.png", "--region", "0/10/0/10"}}), "",
       "-o " + (dir / "cof.png") + isCof},
      {Join({withCof,
             {"map", "-o", dir / "m.png", "--region", "0/10/0/10", "--contours",
              dir / "cof.geojson"}}),
       "", "--contours " + (dir / "cof.geojson") + isCof},
      {Join({withCof, {"poles", "--geojson", cof}, track}), "", "--geojson " + cof + isCof},
      {Join({withCof, {"series", "--plot", dir / "cof.png"}, place, track}), "",
       "--plot " + (dir / "cof.png") + isCof},
      {Join({withCof, {"batch", dir / "p.csv", "-o", cof}}), "", "-o " + cof + isCof},
      {Join({withCof, {"field"}, point}), cof, "standard output" + isCof},
      {{"check-model", cof, "--test-values", test::kModelsDir + "/WMM2025.testvalues.csv"},
       cof,
       "standard output is the coefficient file " + cof + " (see --help)"},
      {Join({{"--data-dir", data, "grid", "--model", "WMM2010", "-o", data + "/WMM.COF"}, region}),
       "", "-o " + data + "/WMM.COF is the data file " + data + "/WMM.COF (see --help)"},
      {Join({{"--data-dir", data, "declination"}, place}), data + "/WMM.COF",
       "standard output is the data file " + data + "/WMM.COF (see --help)"},
      // Two outputs of one command that are one file.
      {Join({{"series", "--plot", dir / "sp.png"}, place, track}), dir / "sp.png",
       "--plot names the same file as standard output: " + (dir / "sp.png")},
      {Join({{"poles", "--geojson", "./pg.geojson"}, track}), dir / "pg.geojson",
       "--geojson names the same file as standard output: ./pg.geojson"},
      // Standard output is checked before the command's own outputs.
      {Join({withCof, {"grid", "-o", "/dev/stdout"}, region}), cof, "standard output" + isCof},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    ChildOptions options;
    Fd out;
    if (!c.stdoutTo.empty()) options.out = out.fd = ::open(c.stdoutTo.c_str(), O_WRONLY | O_APPEND);
    options.cwd = dir.path();
    const auto r = RunCliWith(c.args, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kelvor-cli: error: " + c.err + "\n");
    EXPECT_EQ(ReadFile(cof), model);
    EXPECT_EQ(ReadFile(data + "/WMM.COF"), model);
    EXPECT_EQ(ReadFile(dir / "sp.png"), "");
    EXPECT_EQ(ReadFile(dir / "pg.geojson"), "");
    EXPECT_EQ(dir.List(), listing);
  }
}

// What only looks like a clash is written: two outputs to one pipe, a new file beside the model
// or among the data files, standard output redirected to a file the command does not write
// standard output to.
TEST(KelvorCliOutput, writes_outputs_that_only_look_like_inputs_or_one_another) {
  TempDir dir;
  const std::string cof = dir / "my.COF", data = dir / "data";
  WriteFile(cof, ReadFile(test::kModelsDir + "/WMM2025.COF"));
  WriteFile(dir / "p.csv", kPoints);
  fs::create_directory(data);
  // The program's own data files, as a data directory holds them.
  for (const char* name : {"WMM.COF", "EGM9615.BIN", "models"})
    ASSERT_EQ(::symlink((fs::path(test::kCliPath).parent_path() / name).c_str(),
                        (data + "/" + name).c_str()),
              0);
  const std::vector<std::string> region = {"--region", "0/2/0/2", "--step",
                                           "1",        "--date",  "2026-01-01"};
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
  WriteFile(dir / "out.csv", "");
  Fd outCsv{::open((dir / "out.csv").c_str(), O_WRONLY)};
  struct Case {
    std::vector<std::string> args;
    int stdoutFd;  // -1: a file of its own
    std::string written;
  };
  const Case kCases[] = {
      {{"poles", "--date", "2026-01-01", "--geojson", "/dev/stdout"}, writeEnd.fd, ""},
      {Join({{"--cof", cof, "grid", "-o", dir / "beside.csv"}, region}), -1, dir / "beside.csv"},
      {Join({{"--data-dir", data, "grid", "--model", "WMM2010", "-o", data + "/new.csv"}, region}),
       -1, data + "/new.csv"},
      {{"batch", dir / "p.csv", "--decimal-year", "2026", "-o", dir / "out.csv"},
       outCsv.fd,
       dir / "out.csv"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    ChildOptions options;
    options.out = c.stdoutFd;
    const auto r = RunCliWith(c.args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    if (!c.written.empty()) {
      EXPECT_NE(ReadFile(c.written).find("declination"), std::string::npos);
    }
  }
  char buffer[1 << 16];
  const ssize_t n = ::read(readEnd.fd, buffer, sizeof buffer);
  const std::string piped(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_NE(piped.find("FeatureCollection"), std::string::npos);
  EXPECT_NE(piped.find("Magnetic poles on"), std::string::npos);
}

// /dev/stdout is written through the descriptor (an appended log keeps its lines); a link to a
// file replaces the file and keeps the link; an existing file keeps its mode; a FIFO is written
// straight through.
TEST(KelvorCliOutput, writes_through_descriptors_and_links_without_losing_data) {
  TempDir dir;
  WriteFile(dir / "p.csv", kPoints);
  const std::vector<std::string> batch = {"batch", dir / "p.csv", "--decimal-year", "2026"};
  const std::string rows = test::RunCli(batch).out;
  ASSERT_FALSE(rows.empty());
  const auto withOutput = [&](const std::string& path) {
    auto args = batch;
    args.insert(args.end(), {"-o", path});
    return args;
  };

  WriteFile(dir / "log.txt", "earlier line\n");
  {
    Fd log{::open((dir / "log.txt").c_str(), O_WRONLY | O_APPEND)};
    ChildOptions options;
    options.out = log.fd;
    const auto r = RunCliWith(withOutput("/dev/stdout"), options);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(ReadFile(dir / "log.txt"), "earlier line\n" + rows);

  WriteFile(dir / "target.csv", "old\n");
  ::chmod((dir / "target.csv").c_str(), 0604);
  ASSERT_EQ(::symlink("target.csv", (dir / "link.csv").c_str()), 0);
  auto r = test::RunCli(withOutput(dir / "link.csv"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(ReadFile(dir / "target.csv"), rows);
  EXPECT_EQ(ModeOf(dir / "target.csv"), 0604u);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string fromFifo;
  std::atomic<bool> drained{false};
  std::thread reader([&] {
    fromFifo = ReadFile(dir / "fifo");
    drained = true;
  });
  r = test::RunCli(withOutput(dir / "fifo"));
  // Should the command not have opened the FIFO, the reader still waits in its open: a writer that
  // opens and at once closes it ends that wait with an empty read. (Held open, such a writer would
  // keep a reader still draining the command's rows from ever seeing their end.) The open fails
  // until the reader's thread has reached its own open, hence the retries.
  while (!drained) {
    const int fd = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fromFifo, rows);
  EXPECT_EQ(dir.List(),
            (std::vector<std::string>{"fifo", "link.csv", "log.txt", "p.csv", "target.csv"}));
}

// Output that does not reach its last byte fails the command, whatever the command.
TEST(KelvorCliOutput, every_command_fails_when_its_output_is_not_written) {
  TempDir dir;
  WriteFile(dir / "p.csv", kPoints);
  const std::string cof = test::kModelsDir + "/WMM2025.COF";
  const std::vector<std::vector<std::string>> kCommands = {
      {"field", "--lat", "1", "--lon", "2"},
      {"declination", "--lat", "1", "--lon", "2", "--month", "2012-06"},
      {"geoid", "--lat", "1", "--lon", "2"},
      {"utm", "--lat", "1", "--lon", "2"},
      {"models"},
      {"check-model", cof, "--test-values", test::kModelsDir + "/WMM2025.testvalues.csv"},
      {"grid", "--region", "0/2/0/2", "--step", "1"},
      {"grid", "--region", "0/360/-80/80", "--step", "0.5"},  // fails while it streams
      {"batch", dir / "p.csv"},
      {"--format", "json", "batch", dir / "p.csv"},
      {"--help"},
  };
  for (const auto& args : kCommands) {
    SCOPED_TRACE(args.front() + " " + args.back());
    Fd full{::open("/dev/full", O_WRONLY)};
    ChildOptions options;
    options.out = full.fd;
    const auto r = RunCliWith(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvor-cli: error: cannot write standard output: No space left on device\n");
  }
  const auto r = test::RunCli({"batch", dir / "p.csv", "-o", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvor-cli: error: cannot write /dev/full: No space left on device\n");
}

// A reader that closed its pipe (`| head`) ends the command quietly, by SIGPIPE as other Unix
// tools end, also when the parent left SIGPIPE ignored.
TEST(KelvorCliOutput, a_closed_pipe_ends_the_command_quietly) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "10,20\n";
  WriteFile(dir / "many.csv", many);
  for (const bool ignored : {false, true}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"field", "--lat", "1", "--lon", "2"},
          std::vector<std::string>{"batch", dir / "many.csv", "--threads", "2"}}) {
      SCOPED_TRACE(args.front() + (ignored ? ", SIGPIPE ignored" : ""));
      int pipeFds[2];
      ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
      ::close(pipeFds[0]);
      const Fd writeEnd{pipeFds[1]};
      ChildOptions options;
      options.out = writeEnd.fd;
      struct sigaction previous {
      }, ignore{};
      ignore.sa_handler = SIG_IGN;
      if (ignored) ::sigaction(SIGPIPE, &ignore, &previous);
      const auto r = RunCliWith(args, options);
      if (ignored) ::sigaction(SIGPIPE, &previous, nullptr);
      EXPECT_EQ(r.status, 128 + SIGPIPE);
      EXPECT_EQ(r.err, "");
    }
  }
}

// Whether a task of pid is in the system call nr (a write to a full pipe, an open of a FIFO).
bool InSystemCall(pid_t pid, long nr) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream file(test::ReadProcFile(task.path() / "syscall"));
    long number = -1;
    if (file >> number && number == nr) return true;
  }
  return false;
}

// Waits until pid has its stop handlers (the wake-up signal's among them) and waits in the
// system call nr.
bool WaitForSystemCall(pid_t pid, long nr) {
  for (int i = 0; i < 4000; ++i) {  // a guard of 20 s
    if (test::Catches(pid, StopSignals::WakeSignal()) && InSystemCall(pid, nr)) return true;
    ::usleep(5000);
  }
  return false;
}

// The first SIGTERM or SIGINT stops a batch that waits in a write to a full pipe or in the open of
// a FIFO nobody reads: status 128 + signal, no file left. A geoid grid that is a FIFO is not
// waited on at all: it is refused before it is opened.
TEST(KelvorCliSignals, stop_a_batch_whatever_it_waits_on) {
  TempDir dir, data;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "10,20\n";
  WriteFile(dir / "many.csv", many);
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((data / "EGM9615.BIN").c_str(), 0600), 0);
  enum class Wait { kFullPipe, kOutputFifo };
  struct Case {
    const char* name;
    Wait wait;
    long systemCall;
  };
  const Case kCases[] = {{"a full pipe", Wait::kFullPipe, SYS_write},
                         {"a FIFO without a reader", Wait::kOutputFifo, SYS_openat}};
  for (const auto& c : kCases) {
    for (const int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      int pipeFds[2];
      ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
      const Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
      Fd err{::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
      ChildOptions options;
      options.out = writeEnd.fd;
      options.err = err.fd;
      std::vector<std::string> args = {"batch", dir / "many.csv", "--threads", "2"};
      if (c.wait == Wait::kOutputFifo) args.insert(args.end(), {"-o", dir / "fifo.csv"});
      const pid_t pid = test::StartCli(args, options);
      const bool waiting = WaitForSystemCall(pid, c.systemCall);
      ::kill(pid, sig);
      const int status = test::WaitCli(pid);
      ASSERT_TRUE(waiting) << "the batch never waited in system call " << c.systemCall;
      EXPECT_EQ(status, 128 + sig) << "-1: still running after the guard time";
      EXPECT_EQ(Lines(ReadFile(dir / "stderr")).front().rfind("kelvor-cli: error: interrupted", 0),
                0u)
          << ReadFile(dir / "stderr");
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"fifo.csv", "many.csv", "stderr"}));
    }
  }
  const auto r = test::RunCli({"--data-dir", data.path().string(), "batch", dir / "many.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvor-cli: error: the geoid grid " + (data / "EGM9615.BIN") +
                       " is refused: it is not a regular file but a FIFO\n");
}

// A thread the system refuses (RLIMIT_NPROC) is an error message and status 1 with nothing left
// behind; and a batch of a few lines starts no more workers than it has chunks, so that
// --threads 1024 runs within a limit of a few tasks.
TEST(KelvorCliThreads, a_refused_thread_is_an_error_and_no_more_start_than_there_is_work) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);  // the child may run as another user
  WriteFile(dir / "p.csv", "10,20\n11,20\n12,20\n");
  struct Case {
    std::vector<std::string> args;
    long extraTasks;
    int status;
    std::string err;
  };
  const std::string refused =
      "kelvor-cli: error: cannot start a worker thread: Resource temporarily unavailable";
  const Case kCases[] = {
      {{"batch", dir / "p.csv", "--threads", "4", "-o", dir / "out.csv"},
       1,
       1,
       refused + "; " + (dir / "out.csv") + " was not written\n"},
      {{"grid", "--region", "0/2/0/2", "--step", "1", "--threads", "4"}, 1, 1, refused + "\n"},
      // No more threads start than three lines or rows need: the writer and, for the batch, the
      // two workers it starts at once.
      {{"batch", dir / "p.csv", "--threads", "1024", "-o", dir / "out.csv"}, 6, 0, ""},
      {{"grid", "--region", "0/2/0/2", "--step", "1", "--threads", "1024"}, 6, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.front() + " " + std::to_string(c.extraTasks));
    ChildOptions options;
    options.as_user = true;
    options.extra_tasks = c.extraTasks;
    const auto r = RunCliWith(c.args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      EXPECT_FALSE(Lines(r.out.empty() ? ReadFile(dir / "out.csv") : r.out).empty());
    }
    const bool written = c.status == 0 && c.args.front() == "batch";
    const std::vector<std::string> want =
        written ? std::vector<std::string>{"out.csv", "p.csv"} : std::vector<std::string>{"p.csv"};
    EXPECT_EQ(dir.List(), want);
    fs::remove(dir / "out.csv");
  }
}

// The workers share one geoid grid (4 MB) instead of each reading its own: eight workers take
// little more memory than one, for a batch long enough to start them all and for a grid.
TEST(KelvorCliThreads, workers_share_one_geoid_grid) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator holds memory of its own";
#else
  TempDir dir;
  std::string many;
  for (int i = 0; i < 40 * 256; ++i)
    many += std::to_string(i % 170 - 85) + "," + std::to_string(i % 360 - 180) + "\n";
  WriteFile(dir / "many.csv", many);
  const auto peakKb = [&](std::vector<std::string> args, const char* threads) {
    args.insert(args.end(), {"--threads", threads});
    ChildOptions options;
    Fd null{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
    options.out = null.fd;
    rusage usage{};
    EXPECT_EQ(test::WaitCli(test::StartCli(args, options), 60, &usage), 0);
    return usage.ru_maxrss;
  };
  for (const auto& args : {std::vector<std::string>{"batch", dir / "many.csv"},
                           {"grid", "--region", "0/360/-80/80", "--step", "0.5"}}) {
    SCOPED_TRACE(args.front());
    // Eight grids would be 28 MB more than one.
    EXPECT_LT(peakKb(args, "8") - peakKb(args, "1"), 16 * 1024);
  }
#endif
}

// A directory the user may not write is named in the message.
TEST(KelvorCliOutput, names_the_directory_it_may_not_write) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "p.csv", kPoints);
  fs::create_directory(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0555);
  ChildOptions options;
  options.as_user = true;
  options.cwd = dir.path();
  const auto r = RunCliWith({"batch", "p.csv", "-o", "locked/x.csv"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "kelvor-cli: error: cannot write locked/x.csv: permission denied on directory locked/\n");
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

// Everything the pseudo-terminal's master receives until its slave side is closed.
std::string Drain(int master) {
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once no process holds the slave
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The progress bar goes to a terminal on standard error, unless the rows go to that terminal.
TEST(ProgressBar, is_drawn_only_when_the_rows_do_not_go_to_its_terminal) {
  int master1 = -1, slave1 = -1, master2 = -1, slave2 = -1;
  ASSERT_EQ(::openpty(&master1, &slave1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
  const Fd m1{master1}, s1{slave1}, m2{master2}, s2{slave2};
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const Fd readEnd{pipeFds[0]}, writeEnd{pipeFds[1]};
  struct Case {
    const char* name;
    int err, rows;
    bool want;
  };
  const Case kCases[] = {
      {"rows to a file", slave1, -1, true},
      {"rows to a pipe", slave1, pipeFds[1], true},
      {"rows to another terminal", slave1, slave2, true},
      {"rows to the same terminal", slave1, slave1, false},
      {"standard error not a terminal", pipeFds[1], -1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgressBarWanted(c.err, c.rows), c.want);
  }

  // The command itself, its standard output and error on one terminal: rows, no bar; with -o,
  // the bar.
  TempDir dir;
  WriteFile(dir / "p.csv", kPoints);
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "-o FILE" : "rows on the terminal");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const Fd m{master};
    ChildOptions options;
    options.out = slave;
    options.err = slave;
    std::vector<std::string> args = {"batch", dir / "p.csv", "--decimal-year", "2026"};
    if (toFile) args.insert(args.end(), {"-o", dir / "out.csv"});
    const pid_t pid = test::StartCli(args, options);
    ::close(slave);
    const std::string screen = Drain(master);
    EXPECT_EQ(test::WaitCli(pid), 0);
    EXPECT_EQ(screen.find("points/s") != std::string::npos, toFile) << screen;
    EXPECT_EQ(screen.find("latitude,longitude") != std::string::npos, !toFile) << screen;
  }
}

}  // namespace
}  // namespace kelvor::cli
