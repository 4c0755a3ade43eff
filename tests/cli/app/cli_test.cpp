// kelvor-cli as users run it: the built executable (and, where the clock must be fixed, RunCli in
// this process), its outputs, exit statuses and messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "cli_test_support.h"
#include "core/clock.h"
#include "core/library.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "geomag/coefficient_check.h"
#include "geomag/point.h"
#include "geomag/shipped_models.h"
#include "text/parse.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;
using test::Lines;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

// The published WMM2025 test value at 80 N, 0 E, height 0 above the ellipsoid, 2025.0:
// X 6521.6, Y 145.9, Z 54791.5 nT (data/models/WMM2025.testvalues.csv), to their rounding.
TEST(KelvorCli, reproduces_a_published_wmm2025_test_value) {
  // The height is given above the ellipsoid so that no geoid height is added to it. With sea level
  // as the reference, the field would be computed at another height and could not be held against
  // the published point. The model file is named outright, so the result does not hang on which
  // model the program would choose by itself.
  const auto r = RunCli({"--cof", test::kModelsDir + "/WMM2025.COF", "field", "--decimal-year",
                         "2025", "--height", "0", "--height-ref", "ellipsoid", "--lat", "80",
                         "--lon", "0", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json got = json::parse(r.out);
  // The published values have one decimal, so 0.05 nT is half a unit of their last digit. A
  // tighter limit could fail on the table's own rounding.
  EXPECT_NEAR(got["north"].get<double>(), 6521.6, 0.05);
  EXPECT_NEAR(got["east"].get<double>(), 145.9, 0.05);
  EXPECT_NEAR(got["down"].get<double>(), 54791.5, 0.05);
  EXPECT_EQ(got["model"]["name"], "WMM-2025");
  EXPECT_EQ(got["height_ref"], "ellipsoid");
}

// Fixes the lines of the text output whose wording and columns matter, then checks the other two
// forms of the grid and height lines. A change of spacing or precision in the text format shows up
// here first.
TEST(KelvorCli, field_text_shows_units_the_grid_and_how_it_was_made) {
  // The two coordinates are written in different forms on purpose, one with a degree sign and
  // minute mark and one with spaces. S makes the first negative, so they read as -(33 + 54/60) =
  // -33.9 and 18 + 24/60 = 18.4, the pair shown in brackets in the first expected line.
  const auto r =
      RunCli({"field", "--lat", "33\u00b054'S", "--lon", "18 24 E", "--date", "2012-06-14"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // These lines must match whole, down to the padding. The decimal year follows from the date: 14
  // June 2012 has 165 days before it in a year of 366, and 165/366 = 0.4508. The height line adds
  // the geoid height to the height asked for, 0 + 31.06 m.
  const std::vector<std::string> want = {
      "Magnetic field at 33\u00b054'00.0\" S, 18\u00b024'00.0\" E  (-33.9, 18.4)",
      "  Element                           Value      Yearly change",
      "  Declination            D      -24.60\u00b0          -0.083\u00b0/yr",
      "  Grid       UTM zone 34S, convergence +1.4508\u00b0 (GV = D - convergence, between "
      "55\u00b0 "
      "S and 55\u00b0 N)",
      "  Date       2012-06-14, decimal year 2012.4508",
      "  Height     0 m above mean sea level; EGM96 geoid height 31.06 m applied, 31.06 m above "
      "the WGS 84 ellipsoid",
      "  Model      WMM-2010, epoch 2010, valid 2010 to 2015",
      "  Kelvor     1.0.0",
  };
  // Each wanted line is looked for anywhere in the output, so their order is not tested. The whole
  // output is printed on a miss, because the near match is usually what explains the failure.
  const auto lines = Lines(r.out);
  for (const auto& line : want)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
  // The remaining rows are checked by label alone, so their numbers are left untested here. The
  // spaces inside each label still pin the column of the symbol.
  for (const char* label :
       {"Inclination            I", "Total intensity        F", "Horizontal intensity   H",
        "North component        X", "East component         Y", "Down component         Z",
        "Grid variation         GV"})
    EXPECT_NE(r.out.find(label), std::string::npos) << label;

  // At 80 N the point lies beyond 55 N, so the grid line must name the polar grid where the first
  // point got a UTM zone.
  const auto polar = RunCli({"field", "--lat", "80", "--lon", "0", "--decimal-year", "2012"});
  EXPECT_NE(polar.out.find("  Grid       polar grid north of 55\u00b0 N"), std::string::npos);
  const auto ellipsoid = RunCli({"field", "--lat", "0", "--lon", "0", "--decimal-year", "2012",
                                 "--height-ref", "ellipsoid", "--height", "250"});
  EXPECT_NE(ellipsoid.out.find("  Height     250 m above the WGS 84 ellipsoid (no geoid height "
                               "applied)"),
            std::string::npos);
}

// Holds the command to the engine called directly with the same month and point, then follows an
// out-of-range year through both the lenient and the strict path.
TEST(KelvorCli, declination_is_the_dialogs_request) {
  CWMMCalculator calculator;
  // ComputeDeclination takes the longitude before the latitude, while WMM_GetGeoidHeight below
  // takes the latitude first. Both are plain doubles, so swapping them would compile and quietly
  // test another place.
  const double want = calculator.ComputeDeclination(2012, 6, 18.4, -33.9);
  const auto r = RunCli(
      {"declination", "--lat", "-33.9", "--lon", "18.4", "--month", "2012-06", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const json got = json::parse(r.out);
  // The doubles are compared for equality, not nearness, so the JSON has to carry enough digits to
  // read back as the very number the engine returned. Rounding the output for looks would break
  // this.
  EXPECT_EQ(got["declination"].get<double>(), want);
  EXPECT_EQ(got["month"], "2012-06");
  double N = 0;
  ASSERT_TRUE(calculator.WMM_GetGeoidHeight(-33.9, 18.4, N, calculator.m_geoid));
  EXPECT_NEAR(got["geoid_height"].get<double>(), N, 1e-9);
  EXPECT_EQ(got["warnings"], json::array());

  const auto text =
      RunCli({"declination", "--lat", "-33.9", "--lon", "18.4", "--month", "2012-06"});
  EXPECT_EQ(Lines(text.out).at(0), "Declination -24.60\u00b0 (west)");

  // Years after 2015 are computed as 2010 by the engine; its message is a warning, exit 0.
  const auto later = RunCli(
      {"declination", "--lat", "-33.9", "--lon", "18.4", "--month", "2020-03", "--format", "csv"});
  // The year is replaced but the month is kept, so 2020-03 is answered as 2010-03. The row has to
  // show the month that was computed, not the one asked for, or a reader of the CSV would take the
  // value for 2020.
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.err, "kelvor-cli: warning: the Year out of range 2010-2015,set default 2010.\n");
  EXPECT_NE(later.out.find(",2010-03,"), std::string::npos) << later.out;
  // Under --strict the same message becomes the error. Standard output must stay empty, so that a
  // script cannot pick up a value computed for the substituted year.
  const auto strict =
      RunCli({"--strict", "declination", "--lat", "-33.9", "--lon", "18.4", "--month", "2020-03"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err,
            "kelvor-cli: error: the Year out of range 2010-2015,set default 2010., an error "
            "under --strict\n");
}

TEST(KelvorCli, geoid_and_utm_print_the_engines_values) {
  CWMMCalculator calculator;
  double N = 0;
  ASSERT_TRUE(calculator.WMM_GetGeoidHeight(-33.9, 18.4, N, calculator.m_geoid));
  const auto geoid = RunCli({"geoid", "--lat", "-33.9", "--lon", "18.4", "--format", "json"});
  ASSERT_EQ(geoid.status, 0) << geoid.err;
  EXPECT_EQ(json::parse(geoid.out)["geoid_height"].get<double>(), N);
  EXPECT_EQ(Lines(RunCli({"geoid", "--lat", "-33.9", "--lon", "18.4"}).out).at(0),
            "Geoid height 31.06 m  (mean sea level above the WGS 84 ellipsoid)");
  // A longitude past 180 is the same meridian.
  const auto east = RunCli({"geoid", "--lat", "-33.9", "--lon", "378.4", "--format", "json"});
  // 378.4 is 18.4 + 360, yet it is refused, because longitudes are accepted from -180 to 360 and
  // no full turn is taken off beyond that. 240 is within the range and equals 240 - 360 = -120, so
  // those two runs must agree.
  EXPECT_EQ(east.status, 1);
  const auto wrapped = RunCli({"geoid", "--lat", "10", "--lon", "240", "--format", "json"});
  const auto west = RunCli({"geoid", "--lat", "10", "--lon", "-120", "--format", "json"});
  EXPECT_EQ(json::parse(wrapped.out)["geoid_height"], json::parse(west.out)["geoid_height"]);

  // Reference values of the scale-1 Transverse Mercator (Krüger series, WGS 84) at 33.9 S,
  // 18.4 E; the UTM values apply k0 = 0.9996 about the false origin (500 km, 10000 km) by hand.
  const auto utm = RunCli({"utm", "--lat", "-33.9", "--lon", "18.4", "--format", "json"});
  ASSERT_EQ(utm.status, 0) << utm.err;
  const json u = json::parse(utm.out);
  EXPECT_EQ(u["zone"], 34);
  EXPECT_EQ(u["hemisphere"], "S");
  EXPECT_EQ(u["central_meridian"], 21);
  // Easting and northing are at scale 1 but already include the false origin. The UTM pair scales
  // the distance from that origin: 500000 - 0.9996 × (500000 - 259487.016) = 259583.221, and
  // 10000000 - 0.9996 × (10000000 - 6244385.800) = 6245888.046. Both fall within the 2 mm allowed
  // below.
  EXPECT_NEAR(u["easting"].get<double>(), 259487.016, 1e-3);
  EXPECT_NEAR(u["northing"].get<double>(), 6244385.800, 1e-3);
  EXPECT_NEAR(u["convergence"].get<double>(), 1.450833, 1e-6);
  EXPECT_NEAR(u["point_scale"].get<double>(), 1.0007129, 1e-7);
  EXPECT_NEAR(u["utm_easting"].get<double>(), 259583.222, 2e-3);
  EXPECT_NEAR(u["utm_northing"].get<double>(), 6245888.045, 2e-3);
  // Zone 30's central meridian is 3 W.
  EXPECT_EQ(json::parse(RunCli({"utm", "--lat", "30", "--lon", "-6", "--format", "json"})
                            .out)["central_meridian"],
            -3);
}

// Runs the same points once through batch and once each through field, and compares the printed
// rows as text. The two commands must therefore share their parsing, defaults and formatting; a
// change made to one of them alone fails here.
TEST(KelvorCli, batch_rows_equal_the_field_results_of_the_same_points) {
  TempDir dir;
  // Each point covers another way of filling a row: height and date left empty, angles with a
  // calendar date, a longitude past 180 with a decimal year, and a negative height.
  const std::vector<std::vector<std::string>> points = {
      {"-33.9", "18.4", "", ""},
      {"33\u00b054'S", "18 24 E", "1500", "2013-07-04"},
      {"80", "240", "100", "2011.25"},
      {"-60", "-45.5", "-20", "2014-12-31"},
  };
  std::string input = "lat,lon,height,date\n";
  // The coordinates are quoted, so the batch reader must strip the quotes before it parses the
  // angle. Height and date are written bare, which leaves truly empty cells for the first point.
  for (const auto& p : points)
    input += "\"" + p[0] + "\",\"" + p[1] + "\"," + p[2] + "," + p[3] + "\n";
  WriteFile(dir / "in.csv", input);
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    // Two worker threads are asked for, yet the rows are compared by index below. Output must come
    // in input order, whichever thread finishes first.
    const auto batch = RunCli({"--format", format, "batch", dir / "in.csv", "--decimal-year",
                               "2012.5", "--threads", "2"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    const auto rows = Lines(batch.out);
    // CSV output starts with a header row and JSON output has none, so the row of point i is at i
    // + 1 in the first and at i in the second.
    const std::size_t first = format == "csv" ? 1 : 0;
    ASSERT_EQ(rows.size(), points.size() + first);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto& p = points[i];
      std::vector<std::string> args = {"--format", format, "field", "--lat", p[0], "--lon", p[1]};
      if (!p[2].empty()) args.insert(args.end(), {"--height", p[2]});
      // A dash tells a calendar date from a decimal year: 2013-07-04 has one, 2011.25 does not. An
      // empty cell also lands in the second branch and takes 2012.5, the year batch was given for
      // rows without a date. An empty height leaves the option out, so both commands use their own
      // default.
      if (p[3].find('-') != std::string::npos)
        args.insert(args.end(), {"--date", p[3]});
      else
        args.insert(args.end(), {"--decimal-year", p[3].empty() ? "2012.5" : p[3]});
      const auto field = RunCli(args);
      ASSERT_EQ(field.status, 0) << field.err;
      const auto fieldLines = Lines(field.out);
      // The last line of a field run is its data row in either format: the line after the header
      // in CSV, the single record in JSON.
      EXPECT_EQ(rows[first + i], fieldLines.back()) << i;
      if (format == "csv") {
        EXPECT_EQ(rows[0], fieldLines[0]);
      }
    }
  }
}

// Checks that writing with -o gives the same bytes as standard output, says nothing on standard
// output, and leaves no temporary file in the directory.
TEST(KelvorCli, batch_writes_its_output_file_whole) {
  TempDir dir;
  // This input has no header row, so the first line must be taken as data, with latitude and
  // longitude as its columns.
  WriteFile(dir / "in.csv", "10,20\n-33.9,18.4\n");
  const auto toStdout = RunCli({"batch", dir / "in.csv", "--decimal-year", "2012"});
  const auto toFile =
      RunCli({"batch", dir / "in.csv", "--decimal-year", "2012", "-o", dir / "out.csv"});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(ReadFile(dir / "out.csv"), toStdout.out);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.csv", "out.csv"}));
  // A new file gets the usual permissions, not the temporary file's private ones.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "out.csv").c_str(), &info), 0);
  // Creating a file asks for 0666 and the process mask takes bits away; with a mask of 022 the
  // result is 0644. The mask can be read just by setting it, which is why it is set to 0 and put
  // back at once.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  // Standard input is read for "-" and by default.
  EXPECT_EQ(RunCli({"batch", "--decimal-year", "2012"}, "10,20\n-33.9,18.4\n").out, toStdout.out);
}

TEST(KelvorCli, failed_batch_leaves_no_output_file_behind) {
  TempDir dir;
  WriteFile(dir / "in.csv", "10,20\n11,20\n12,20\n91,20\n13,20\n14,20\n");
  const std::string out = dir / "out.csv";
  auto r = RunCli({"batch", dir / "in.csv", "--decimal-year", "2012", "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvor-cli: error: line 4: latitude 91 is outside [-90, 90]; " + out +
                       " was not written\n");
  // The listing must hold the input alone, which rules out a half-written output as well as a
  // leftover temporary file.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.csv"});
  // An existing file stays as it was.
  WriteFile(out, "earlier results\n");
  r = RunCli({"batch", dir / "in.csv", "--decimal-year", "2012", "-o", out});
  EXPECT_EQ(r.status, 1);
  // The old content survives because results must not reach the named file until the whole batch
  // has succeeded. Opening the output for writing at the start would empty it and fail here.
  EXPECT_EQ(ReadFile(out), "earlier results\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.csv", "out.csv"}));
}

// The output path is tried before the first input line is read, so that a long run does not end in
// an error that could have been known at once. The cases are a missing directory, a directory
// given as the file, and an input that does not exist.
TEST(KelvorCli, batch_refuses_an_unwritable_output_before_any_work) {
  TempDir dir;
  // The input's bad line would be reported if any work were done first.
  WriteFile(dir / "in.csv", "91,20\n");
  const std::string missing = dir / "missing/out.csv";
  auto r = RunCli({"batch", dir / "in.csv", "-o", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvor-cli: error: cannot write " + missing + ": No such file or directory\n");
  r = RunCli({"batch", dir / "in.csv", "-o", dir.path().string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvor-cli: error: cannot write " + dir.path().string() + ": Is a directory\n");
  r = RunCli({"batch", dir / "nothing.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvor-cli: error: cannot read " + (dir / "nothing.csv") +
                       ": No such file or directory\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.csv"});
}

// A batch waiting for more input on a pipe is stopped by SIGTERM or SIGINT: status 128 + signal,
// and neither the output nor its temporary file is left.
TEST(KelvorCli, batch_stopped_by_a_signal_removes_its_output) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // Each signal gets its own directory, because the test counts directory entries to learn what
    // the child has done.
    TempDir dir;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end becomes the child's standard input and the child's copy of the write end is
    // closed. The parent keeps its write end open until the child has gone, so the child never
    // sees end of input and can finish by the signal alone.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    const std::string errPath = dir / "stderr";
    // Standard error goes to a file inside the watched directory. It is therefore one of the two
    // entries waited for below, and the one expected to remain at the end.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string out = dir / "out.csv";
    std::vector<std::string> args = {test::kCliPath, "batch", "--decimal-year", "2012", "-o", out};
    std::vector<char*> argv;
    // The pointers refer to the strings held in args, which must stay alive and unchanged until
    // the spawn has returned. The list ends with a null pointer, as posix_spawn requires.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, test::kCliPath.c_str(), &actions, nullptr, argv.data(), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    const std::string lines = "10,20\n11,20\n";
    // The few bytes fit in the pipe's buffer, so this write does not wait for the child to read
    // them.
    ASSERT_EQ(::write(pipeFds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The temporary output appears once the batch runs (its handlers are installed by then).
    for (int i = 0; i < 1000 && dir.List().size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stops the test if the temporary file has not shown up within 1000 waits of 10 ms, about ten
    // seconds. Sending the signal earlier could hit the child before its handlers are in place and
    // end it by the default action.
    ASSERT_EQ(dir.List().size(), 2u);  // stderr and the temporary file
    ::kill(pid, sig);
    int status = 0;
    pid_t waited = 0;
    // The child is polled without blocking for up to 3000 × 10 ms, about thirty seconds. A plain
    // waitpid would hang the whole test run if the signal were ignored.
    for (int i = 0; i < 3000 && waited == 0; ++i) {
      waited = ::waitpid(pid, &status, WNOHANG);
      if (waited == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is killed and reaped so that no process outlives the test. waited stays 0 on this
    // path, which makes the assertion below fail with its message.
    if (waited == 0) {  // still waiting for input: the signal did not stop it
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ::close(pipeFds[1]);
    ASSERT_EQ(waited, pid) << "the batch did not stop on the signal";
    // The child has to exit by itself after cleaning up, not die of the signal. That gives 128 +
    // 15 = 143 for SIGTERM and 128 + 2 = 130 for SIGINT, the values a shell would report.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"stderr"});
    EXPECT_EQ(ReadFile(errPath), "kelvor-cli: error: interrupted; " + out + " was not written\n");
  }
}

TEST(KelvorCli, refuses_coefficient_and_data_files_it_cannot_use) {
  TempDir dir;
  WriteFile(dir / "empty.COF", "");
  const std::string cof = ReadFile(test::kModelsDir + "/WMM2025.COF");
  // Half of a good file still begins with a good header and good lines. The missing terminator is
  // what gives it away, so the reader must insist on that line and not accept end of file in its
  // place.
  WriteFile(dir / "cut.COF", cof.substr(0, cof.size() / 2));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {{"--cof", dir / "empty.COF", "field", "--lat", "1", "--lon", "2"},
       "the coefficient file " + (dir / "empty.COF") + " holds no coefficient lines"},
      {{"--cof", dir / "cut.COF", "field", "--lat", "1", "--lon", "2"},
       "the coefficient file " + (dir / "cut.COF") +
           " is cut off: it ends before its terminator line (9999...)"},
      {{"--cof", dir / "none.COF", "batch"},
       "cannot open the coefficient file " + (dir / "none.COF") + ": No such file or directory"},
      {{"--data-dir", dir.path().string(), "declination", "--lat", "1", "--lon", "2"},
       "cannot open the coefficient file " + dir.path().string() +
           "/WMM.COF: No such file or directory"},
      {{"--data-dir", dir.path().string(), "geoid", "--lat", "1", "--lon", "2"},
       "cannot open the geoid grid " + dir.path().string() +
           "/EGM9615.BIN: No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    // Standard input holds a good point for the batch case, so the coefficient file is the one
    // thing wrong with that run. The error must come with no rows printed.
    const auto r = RunCli(c.args, "10,20\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvor-cli: error: " + c.err + "\n");
  }
}

// Status 1 is for values that read well but cannot be computed; text that cannot be read at all
// ends with status 2, tested further down. Each message repeats the value and gives the limit it
// broke.
TEST(KelvorCli, failed_computations_exit_1_naming_the_value) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case kCases[] = {
      {{"field", "--lat", "91", "--lon", "0"}, "latitude 91 is outside [-90, 90]"},
      {{"field", "--lat", "1", "--lon=-180.5"}, "longitude -180.5 is outside [-180, 360]"},
      {{"field", "--lat", "1", "--lon", "0", "--date", "2023-02-29"},
       "date 2023-02-29 does not exist: that month has 28 days"},
      {{"field", "--lat", "1", "--lon", "0", "--decimal-year", "0"},
       "decimal year 0 is outside [1, 10000)"},
      {{"--strict", "field", "--lat", "1", "--lon", "0", "--decimal-year", "2016", "--model",
        "WMM2010"},
       "decimal year 2016.000 is outside the validity of WMM-2010 (2010 to 2015), an error under "
       "--strict"},
      {{"utm", "--lat", "85", "--lon", "0"}, "latitude 85 is outside the UTM zones [-80.5, 84.5]"},
      {{"declination", "--lat", "1", "--lon", "0", "--month", "2012-13"},
       "month 2012-13 has month 13, which is not 1 to 12"},
      {{"geoid", "--lat", "-91", "--lon", "0"}, "latitude -91 is outside [-90, 90]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("kelvor-cli: error: ") + c.err + "\n");
  }
}

// The locales of a decimal comma that scripts/test builds; a test that cannot switch to one fails.
constexpr const char* kCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8"};

TEST(KelvorCli, reads_and_writes_numbers_in_the_c_form_under_a_decimal_comma_locale) {
  const std::string models = test::kModelsDir;
  const std::string cofText = ReadFile(models + "/WMM2025.COF");
  const std::string valuesText = ReadFile(models + "/WMM2025.testvalues.csv");
  // The table is first read in the C locale and kept as the reference. It has to be parsed before
  // any setlocale call, or both sides of the comparison could be wrong in the same way.
  TestValues inC;
  std::string error;
  ASSERT_TRUE(ParseTestValues(valuesText, "t.csv", inC, error)) << error;

  // The readers in this process, under the locale itself.
  for (const char* locale : kCommaLocales) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
        << "cannot switch to " << locale << " (scripts/test builds it with localedef)";
    // Confirms that the locale really uses a comma. Without this, a locale that kept the point
    // would let everything below pass while proving nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(ParseNumber("-29351.8", "g").value, -29351.8);
    // A decimal comma is refused even where the locale would allow it, so the same input file
    // means the same thing on every machine.
    EXPECT_FALSE(ParseNumber("-29351,8", "g").ok());
    EXPECT_EQ(ParseCoordinate("33\u00b054.5'S", Axis::kLatitude).value, -(33 + 54.5 / 60));
    TestValues table;
    EXPECT_TRUE(ParseTestValues(valuesText, "t.csv", table, error)) << error;
    // The sizes must match before the loop, which indexes both tables with the same i.
    ASSERT_EQ(table.points.size(), inC.points.size());
    for (std::size_t i = 0; i < table.points.size(); ++i)
      for (int c = 0; c < kTestColumns; ++c)
        EXPECT_EQ(table.points[i].value[c], inC.points[i].value[c]);
    std::istringstream cof(cofText);
    EXPECT_EQ(CheckCoefficientLines(cof, "c.COF"), "");
  }
  // setlocale changes the whole process, so the C locale is put back for the child runs below and
  // for later tests.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);

  // kelvor-cli under LC_ALL: the same bytes as in the C locale.
  TempDir dir;
  // The first row has a fractional height and decimal year to be read; the second leaves both
  // empty and takes its date from --decimal-year, itself a fraction in the runs below.
  WriteFile(dir / "points.csv", "lat,lon,height,date\n-33.9,18.4,100.5,2025.5\n64.1,-21.9,,\n");
  const std::vector<std::vector<std::string>> kRuns = {
      {"field", "--lat", "-33.9", "--lon", "18.4", "--height", "1500.5", "--decimal-year",
       "2025.5"},
      {"--format", "json", "field", "--lat", "33\u00b054.5'S", "--lon", "18.4", "--date",
       "2025-06-01"},
      {"batch", dir / "points.csv", "--decimal-year", "2026.25"},
      {"--format", "json", "batch", dir / "points.csv", "--decimal-year", "2026.25"},
      {"check-model", models + "/WMM2025.COF", "--test-values", models + "/WMM2025.testvalues.csv"},
      {"--cof", models + "/WMM2020.COF", "field", "--lat", "10.5", "--lon", "20.5",
       "--decimal-year", "2021.5"},
      {"models"},
      {"utm", "--lat", "-33.9", "--lon", "18.4"},
      {"--format", "csv", "geoid", "--lat", "-33.9", "--lon", "18.4"},
      {"declination", "--lat", "-33.9", "--lon", "18.4", "--month", "2012-06"},
  };
  for (const auto& args : kRuns) {
    SCOPED_TRACE(test::CommandLine(args));
    ::unsetenv("LC_ALL");
    // This inC is the result of a run with LC_ALL unset, and hides the table of the same name
    // above. The child inherits the environment, so setting LC_ALL before the next RunCli is what
    // puts the program under the locale.
    const auto inC = RunCli(args);
    ASSERT_EQ(inC.status, 0) << inC.err;
    for (const char* locale : kCommaLocales) {
      SCOPED_TRACE(locale);
      ::setenv("LC_ALL", locale, 1);
      const auto r = RunCli(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, inC.out);
      EXPECT_EQ(r.err, inC.err);
    }
    ::unsetenv("LC_ALL");
  }
}

TEST(KelvorCli, readers_stop_at_their_line_limits_in_bounded_memory) {
  // Under 1 GB of address space and a guard of two minutes: a reader that keeps a line without
  // end grows past the limit and dies, or is killed by the guard.
  constexpr long kKilobytes = 1 << 20;
  constexpr int kSeconds = 120;
  TempDir dir;
  const std::string commas = dir / "commas.csv";
  // Thirty million commas with no newline form a single line that does end, unlike /dev/zero. It
  // also consists of separators, so a reader that split cells before checking the length would
  // build millions of them.
  WriteFile(commas, std::string(30'000'000, ','));
  const std::string out = dir / "z.csv";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {{"batch", "/dev/zero", "-o", out, "--threads", "2", "--decimal-year", "2025"},
       "line 1 of /dev/zero is longer than 4096 bytes, the limit for a batch line; " + out +
           " was not written"},
      {{"batch", commas, "--threads", "2", "--decimal-year", "2025"},
       "line 1 of " + commas + " is longer than 4096 bytes, the limit for a batch line"},
      {{"--cof", "/dev/zero", "field", "--lat", "1", "--lon", "2"},
       "the coefficient file /dev/zero line 1 is longer than 1024 bytes, the limit for a line of "
       "a coefficient file"},
      {{"check-model", test::kModelsDir + "/WMM2025.COF", "--test-values", "/dev/zero"},
       "/dev/zero line 1 is longer than 4096 bytes, the limit for a line of test values"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const auto r = test::RunCliLimited(c.args, kKilobytes, kSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvor-cli: error: " + c.err + "\n");
  }
  // The batch with -o fails on its first line, so z.csv must not exist, nor any temporary file
  // beside it.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"commas.csv"});
}

// Text from outside that ends up in a message or a result must be shown as visible escapes, so
// that it cannot move the cursor, recolour the terminal or break the line. The first part covers
// messages, the second a name that passes into normal output.
TEST(KelvorCli, messages_show_control_bytes_and_invalid_utf8_as_escapes) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
  };
  const std::string kNotAngle = "\" is not a number or a degree-minute-second angle";
  // The inputs arrive by different ways: option values, a command name, a file name, batch cells
  // and a header. One holds a zero byte, so its length of 11 is given explicitly; without it the
  // string would end after "1". The pair c2 9b is well-formed UTF-8 for a control character and is
  // still escaped, byte by byte.
  const Case kCases[] = {
      {{"field", "--lat", "\x1b[2J", "--lon", "0"},
       "",
       2,
       "--lat: latitude \"\\x1b[2J" + kNotAngle + " (see --help)"},
      {{"field", "--lat", "1", "--lon", "2", "--model", "WMM\r2030"},
       "",
       2,
       "--model: unknown model \"WMM\\r2030\"; choose auto, auto-hr or one of IGRF14, WMM2010, "
       "WMM2015, "
       "WMM2015v2, WMM2020, WMM2025, WMMHR2025 (see --help)"},
      {{"fiel\x1b"}, "", 2, "unknown command \"fiel\\x1b\"; did you mean \"field\"? (see --help)"},
      {{"batch", dir / "no\rsuch\x9f.csv"},
       "",
       1,
       "cannot read " + (dir / "no\\rsuch\\x9f.csv") + ": No such file or directory"},
      {{"batch", "--decimal-year", "2025"},
       std::string("10,20\n1\0,2\n", 11),
       1,
       "line 2: latitude \"1\\x00" + kNotAngle},
      {{"batch"},
       "lat,lon,\xc2\x9b\n",
       1,
       "line 1: header column \"\\xc2\\x9b\" is not one of lat, lon, height, date (or latitude, "
       "longitude, altitude, decimal_year)"},
      {{"batch", "--decimal-year", "2025"},
       "10," + std::string(3000, '\a') + "\n",
       1,
       "line 1: longitude \"" +
           [] {
             // The cell holds 3000 bell characters and the message shows the first 80 followed by
             // an ellipsis. The limit counts characters of the input, so the text shown is 80 × 4
             // = 320 characters long.
             std::string shown;
             for (int i = 0; i < 80; ++i) shown += "\\x07";
             return shown;
           }() +
           "\u2026" + kNotAngle},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const auto r = RunCli(c.args, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "kelvor-cli: error: " + c.err + "\n");
  }

  // A model name from a coefficient file's header, in text, CSV and JSON output.
  const std::string cof = ReadFile(test::kModelsDir + "/WMM2025.COF");
  const std::string path = dir / "named.COF";
  // Just the header line is replaced; everything after the first newline is the original file, so
  // the coefficients stay valid and the run succeeds with a warning-free, odd name.
  WriteFile(path, "2025.0 WMM\x1b]0;x\x07\xff 11/13/2024\n" + cof.substr(cof.find('\n') + 1));
  const std::string shown = "WMM\\x1b]0;x\\x07\\xff";
  for (const std::string format : {"text", "csv", "json"}) {
    SCOPED_TRACE(format);
    const auto r = RunCli({"--cof", path, "--format", format, "field", "--lat", "1", "--lon", "2",
                           "--decimal-year", "2025.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The parsed JSON string must hold the visible escape itself, backslash included. The name
    // thus reads the same in all three formats, and a JSON reader does not turn it back into
    // control bytes.
    if (format == "json")
      EXPECT_EQ(json::parse(r.out)["model"]["name"], shown);
    else
      EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  }
}

// Every command that takes a height refuses one that is no place near the Earth (batch names the
// line of a cell), and warns outside the model's domain (an error under --strict).
TEST(KelvorCli, heights_far_from_the_earth_are_refused_and_outside_the_domain_warned) {
  const std::string range =
      " m is outside -1000 km to 100000 km (-1000000 to 100000000 m), not a "
      "place near the Earth";
  const std::string domain =
      " is outside the domain of WMM-2025 (-1 km to 850 km above the ellipsoid)";
  const std::vector<std::string> point = {"--lat", "10", "--lon", "0", "--decimal-year", "2026"};
  // Takes the first list by value and returns it extended, so the shared point and grid lists stay
  // unchanged from case to case.
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A region of 0 to 10 degrees both ways with a step of 10 has nodes at 0 and 10 on each axis, 2
  // × 2 = 4, which is the count in the grid warning.
  const std::vector<std::string> grid = {"grid", "--region",       "0/10/0/10", "--step",
                                         "10",   "--decimal-year", "2026"};
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;  // the whole of standard error, or a part of it after "~"
  };
  const Case kCases[] = {
      {with({"field", "--height=-6371000"}, point), "", 1,
       "kelvor-cli: error: height -6371000" + range + "\n"},
      {with({"field", "--height=-1e7"}, point), "", 1,
       "kelvor-cli: error: height -10000000" + range + "\n"},
      {with({"field", "--height=1e9", "--height-ref", "ellipsoid"}, point), "", 1,
       "kelvor-cli: error: height 1000000000" + range + "\n"},
      {{"batch", "--height=-6371000", "--decimal-year", "2026"},
       "1,0\n",
       1,
       "kelvor-cli: error: height -6371000" + range + "\n"},
      {{"batch", "--decimal-year", "2026"},
       "lat,lon,height\n1,0,5\n1,0,-6371000\n",
       1,
       "kelvor-cli: error: line 3: height -6371000" + range + "\n"},
      {with(grid, {"--height=-6371000"}), "", 1,
       "kelvor-cli: error: height -6371000" + range + "\n"},
      {with({"field", "--height", "900000", "--height-ref", "ellipsoid"}, point), "", 0,
       "kelvor-cli: warning: height 900000 m above the ellipsoid" + domain + "\n"},
      {with({"--strict", "field", "--height", "900000", "--height-ref", "ellipsoid"}, point), "", 1,
       "kelvor-cli: error: height 900000 m above the ellipsoid" + domain +
           ", an error under --strict\n"},
      {with({"field", "--height=-1000000", "--height-ref", "ellipsoid"}, point), "", 0,
       "kelvor-cli: warning: height -1000000 m above the ellipsoid" + domain + "\n"},
      {with({"field", "--height", "850000", "--height-ref", "ellipsoid"}, point), "", 0, ""},
      {{"batch", "--decimal-year", "2026"},
       "lat,lon,height\n1,0,5\n1,0,900000\n",
       0,
       "~height 900000 m above mean sea level ("},
      {{"--strict", "batch", "--decimal-year", "2026"},
       "lat,lon,height\n1,0,5\n1,0,900000\n",
       1,
       "~line 3: height 900000 m above mean sea level ("},
      {with(grid, {"--height", "900000"}), "", 0,
       "kelvor-cli: warning: height 900000 m above mean sea level (with each node's EGM96 geoid "
       "height, above the ellipsoid) is outside the domain of WMM-2025 at 4 of 4 nodes (-1 km to "
       "850 km above the ellipsoid)\n"},
      {with({"--strict"}, with(grid, {"--height", "900000"})), "", 1,
       "~kelvor-cli: error: latitude 10, longitude 0: height 900000 m above mean sea level ("},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    const auto r = RunCli(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      // A failing run must print exactly one line. Under --strict the warning turns into the
      // error, so it must not appear a second time as a warning.
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
    // The marker is cut off before the search. It is used where the message goes on with text that
    // this table does not spell out.
    if (!c.err.empty() && c.err[0] == '~')
      EXPECT_NE(r.err.find(c.err.substr(1)), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
}

TEST(KelvorCli, usage_errors_exit_2_with_one_line) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: CLI11's own text, checked for the option's name
    const char* names;
  };
  // These are faults in the command line itself: an unknown command, a missing option, unreadable
  // text, or options that exclude each other. A number too large for a double, such as 1e999,
  // counts as unreadable and is not taken as infinity.
  const Case kCases[] = {
      {{"feild", "--lat", "1"},
       "kelvor-cli: error: unknown command \"feild\"; did you mean \"field\"? (see --help)\n",
       ""},
      {{"field", "--lat", "10"}, "kelvor-cli: error: --lon is required (see --help)\n", ""},
      {{"field", "--lat", "abc", "--lon", "0"},
       "kelvor-cli: error: --lat: latitude \"abc\" is not a number or a degree-minute-second "
       "angle (see --help)\n",
       ""},
      {{"field", "--lat", "1", "--lon", "nan"},
       "kelvor-cli: error: --lon: longitude \"nan\" is not a number or a degree-minute-second "
       "angle (see --help)\n",
       ""},
      {{"field", "--lat", "1", "--lon", "0", "--height", "1e999"},
       "kelvor-cli: error: --height: height \"1e999\" is not a finite number (see --help)\n",
       ""},
      {{"field", "--lat", "1", "--lon", "0", "--date", "2012/01/01"},
       "kelvor-cli: error: --date: date \"2012/01/01\" is not in the form YYYY-MM-DD (see "
       "--help)\n",
       ""},
      {{"--format", "text", "batch"},
       "kelvor-cli: error: --format: batch writes csv or json, not text (see --help)\n",
       ""},
      {{"field", "--lat", "1", "--lon", "0", "--date", "2012-01-01", "--decimal-year", "2012"},
       "",
       "--date"},
      {{"--format", "xml", "geoid", "--lat", "1", "--lon", "0"}, "", "--format"},
      {{"batch", "--threads", "0"}, "", "--threads"},
      {{"field", "--lat", "1", "--lon", "0", "--height-ref", "sea"}, "", "--height-ref"},
      {{}, "", "subcommand"},
  };
  for (const auto& c : kCases) {
    // The last case has no arguments, and front() on an empty vector is undefined, so it gets a
    // label of its own.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      // Where the library words the message, the test holds to the program's own promises: its
      // prefix, the name of the option at fault, and a single line. Its full wording could change
      // with the library.
      EXPECT_TRUE(r.err.starts_with("kelvor-cli: error: ")) << r.err;
      EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
  }
}

// An option no command knows is named with the nearest known one (of the program and of the
// command given), a usage error; command names match in any case.
TEST(KelvorCli, unknown_options_are_named_and_commands_match_in_any_case) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  };
  // Option names are matched with their case, so --Lat is unknown, while FIELD and Utm are found
  // as commands. --zone and -x get no suggestion because nothing known is close enough. The long
  // name is cut at 80 characters counted before escaping: 8 for the dashes, x and the control
  // sequence, then 72 of the 100 y.
  const Case kCases[] = {
      {{"--versoin"},
       2,
       "kelvor-cli: error: unknown option --versoin; did you mean --version? (see --help)\n"},
      {{"field", "--lat", "1", "--lon", "0", "--hieght", "5"},
       2,
       "kelvor-cli: error: unknown option --hieght; did you mean --height? (see --help)\n"},
      {{"--strcit", "grid", "--region", "0/10/0/10", "--step", "5"},
       2,
       "kelvor-cli: error: unknown option --strcit; did you mean --strict? (see --help)\n"},
      {{"utm", "--lat", "1", "--lon", "0", "--format=json", "--zone", "3"},
       2,
       "kelvor-cli: error: unknown option --zone (see --help)\n"},
      {{"field", "--lat", "1", "--lon", "0", "--Lat", "2"},
       2,
       "kelvor-cli: error: unknown option --Lat; did you mean --lat? (see --help)\n"},
      {{"field", "--lat=1", "--lon", "0", "--x\x1b[2J\r" + std::string(100, 'y')},
       2,
       "kelvor-cli: error: unknown option --x\\x1b[2J\\r" + std::string(72, 'y') +
           "\u2026 (see --help)\n"},
      {{"field", "--lat=1", "--lon", "0", "-x"},
       2,
       "kelvor-cli: error: unknown option -x (see --help)\n"},
      // A value after an option is the option's, even when it starts with a dash and a letter.
      {{"field", "--lat", "-inf", "--lon", "0"},
       2,
       "kelvor-cli: error: --lat: latitude \"-inf\" is not a number or a degree-minute-second "
       "angle (see --help)\n"},
      {{"FEILD"},
       2,
       "kelvor-cli: error: unknown command \"FEILD\"; did you mean \"field\"? (see --help)\n"},
      {{"FIELD", "--lat", "1", "--lon", "0", "--decimal-year", "2026", "--format", "json"}, 0, ""},
      {{"--format", "csv", "Utm", "--lat", "1", "--lon", "3"}, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(test::CommandLine(c.args));
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.status == 0) {
      EXPECT_NE(r.out, "");
    }
  }
}

// The central meridian is the zone's whole degree (6 zone - 183), and nothing that is zero at the
// printed precision shows as "-0.000": on central meridians, zone edges and the equator.
TEST(KelvorCli, utm_prints_whole_meridians_and_no_negative_zero) {
  struct Case {
    const char* lat;
    const char* lon;
    int zone;
    double central_meridian;
  };
  // Zones are 6 degrees wide and an edge belongs to the zone east of it: -78 gives (180 - 78)/6 +
  // 1 = 18, whose meridian is 6 × 18 - 183 = -75. 180 wraps round to zone 1. At 80 N, 30 E the
  // plain rule would give zone 36, but the wider Svalbard zone 35 applies, with meridian 27.
  const Case kCases[] = {
      {"40", "-75", 18, -75},   {"0", "-75", 18, -75},  {"0", "3", 31, 3},
      {"-45", "-177", 1, -177}, {"0", "-78", 18, -75},  {"0", "0", 31, 3},
      {"-0.5", "-81", 17, -81}, {"10", "177", 60, 177}, {"0", "180", 1, -177},
      {"61", "7", 32, 9},    // the Norway zone
      {"80", "30", 35, 27},  // Svalbard
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.lat) + ", " + c.lon);
    // Option and value are joined by an equals sign into one argument, so a negative coordinate
    // cannot be taken for an option.
    const std::vector<std::string> where = {"utm", "--lat=" + std::string(c.lat),
                                            "--lon=" + std::string(c.lon)};
    const auto text = RunCli(where);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("-0.0"), std::string::npos) << text.out;
    auto args = where;
    args.insert(args.begin(), {"--format", "json"});
    const auto machine = RunCli(args);
    ASSERT_EQ(machine.status, 0) << machine.err;
    // The raw text is searched, not the parsed value, because a JSON library treats -75 and -75.0
    // as equal. Likewise a parsed -0 equals 0, so the sign of a zero can be caught only in the
    // bytes.
    EXPECT_NE(machine.out.find(",\"central_meridian\":" + Shortest(c.central_meridian) + ","),
              std::string::npos)
        << machine.out;
    EXPECT_EQ(machine.out.find(":-0,"), std::string::npos) << machine.out;
    const json u = json::parse(machine.out);
    EXPECT_EQ(u["zone"], c.zone);
  }
}

TEST(KelvorCli, help_and_version_exit_0) {
  for (const std::string command : {"declination", "field", "geoid", "utm", "batch"}) {
    SCOPED_TRACE(command);
    const auto r = RunCli({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: kelvor-cli " + command), std::string::npos) << r.out;
  }
  EXPECT_EQ(RunCli({"--help"}).status, 0);
  const auto version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelvor-cli 1.0.0\n");
}

// Today through the clock seam: the default date of field and the default month of declination.
Day FixedToday() {
  return {2012, 6, 14};
}

TEST(KelvorCli, dates_default_to_today_from_the_clock) {
  // The clock is replaced inside this process, and a child process would not see it. That is why
  // the test calls kelvor::cli::RunCli with its own streams; the unqualified name is the helper
  // from the test support.
  SetClock(FixedToday);
  std::istringstream in;
  std::ostringstream out, err;
  const char* fieldArgs[] = {"kelvor-cli", "field", "--lat",    "10",
                             "--lon",      "20",    "--format", "json"};
  // 8 is the number of strings in the array, the program name included, and must be changed along
  // with it.
  EXPECT_EQ(kelvor::cli::RunCli(8, fieldArgs, {in, out, err, false}), 0) << err.str();
  // 14 June 2012 is day 166 of a leap year.
  EXPECT_DOUBLE_EQ(json::parse(out.str())["decimal_year"].get<double>(), 2012 + 165.0 / 366);

  // Empties the stream between the runs. Otherwise the second parse would meet two JSON records in
  // a row and fail. err is not emptied, so the last check on it covers both runs.
  out.str("");
  const char* declinationArgs[] = {"kelvor-cli", "declination", "--lat",    "10",
                                   "--lon",      "20",          "--format", "json"};
  EXPECT_EQ(kelvor::cli::RunCli(8, declinationArgs, {in, out, err, false}), 0) << err.str();
  EXPECT_EQ(json::parse(out.str())["month"], "2012-06");
  EXPECT_EQ(err.str(), "");
  // The replacement holds for the whole process, so it is removed here; later tests in the same
  // run would otherwise still be given 14 June 2012.
  SetClock(nullptr);
}

}  // namespace
}  // namespace kelvor::cli
