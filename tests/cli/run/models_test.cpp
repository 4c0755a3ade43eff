// The shipped models: the choice by date, the self-check against the published test values (and
// its refusal of a coefficient file with one coefficient changed), the FieldSession that keeps the
// models of one thread, a batch whose rows take different models, and the model commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cli_test_support.h"
#include "core/library.h"
#include "field_support.h"
#include "geomag/coefficient_check.h"
#include "geomag/field_session.h"
#include "geomag/shipped_models.h"
#include "run/batch.h"

namespace kelvor::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::kModelsDir;
using test::Lines;
using test::ReadFile;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

// The shipped data copied into dir: WMM.COF and models/ from the source tree and, when asked,
// the build's geoid grid.
void CopyShippedData(const fs::path& dir, bool geoid) {
  fs::create_directories(dir / "models");
  fs::copy_file(kModelsDir + "/../WMM.COF", dir / "WMM.COF");
  for (const auto& entry : fs::directory_iterator(kModelsDir))
    fs::copy_file(entry.path(), dir / "models" / entry.path().filename());
  if (geoid)
    fs::copy_file(fs::path(test::kCliPath).parent_path() / "EGM9615.BIN", dir / "EGM9615.BIN");
}

// A data directory in a temporary directory: WMM.COF and models/ copied from the source tree, with
// WMM2020.COF's g(1,0) raised by 10 nT (-29404.5 to -29394.5). At the first test point (80 N,
// 0 E) the dipole's north component is about 10 nT x cos 80 deg, so X moves by some 1.7 nT, far
// beyond the published rounding. No geoid grid: the self-check does not need one.
struct TamperedData {
  // A member before the constructor body, so the directory exists when the paths below are built
  // from it. Tests pass dir as the data directory and tampered as a single file for check-model.
  TempDir dir;
  std::string models;
  std::string tampered;  // models/WMM2020.COF

  TamperedData() {
    models = dir / "models";
    CopyShippedData(dir.path(), /*geoid=*/false);
    tampered = models + "/WMM2020.COF";
    std::string cof = ReadFile(tampered);
    const std::string g10 = "  1  0  -29404.5";
    const auto at = cof.find(g10);
    EXPECT_NE(at, std::string::npos);
    cof.replace(at, g10.size(), "  1  0  -29394.5");
    WriteFile(tampered, cof);
  }
};

// X at the first published point of WMM2020 (2020.0, 0 km above the ellipsoid, 80 N, 0 E) as a
// model file gives it, to the two decimals of the self-check's message.
std::string NorthAtFirstPoint(const std::string& cof) {
  // Goes straight to the field-model library instead of the self-check, so the number expected in
  // a refusal is worked out apart from the code that writes the message.
  fieldmodel::ReadResult read = fieldmodel::ReadCofFile(cof);
  EXPECT_TRUE(read) << read.error.Message();
  fieldmodel::Evaluator evaluator(*read.model);
  // 2020.0 is the model's epoch, so the yearly changes add nothing and X comes from the main
  // coefficients alone, including the raised g(1,0).
  evaluator.SetDate(2020.0);
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", evaluator.Evaluate(80, 0, 0).x);
  return text;
}

// IGRF14.shc with g(1,0) of 1900 raised by 10 nT (-31543 to -31533): 0.2 degree of declination
// in 1900 at most, and nothing at 2010, where all of IGRF-14's test values lie.
std::string IgrfWithG10Of1900Moved() {
  std::string shc = ReadFile(kModelsDir + "/IGRF14.shc");
  const std::string g10 = "\n 1   0 -31543 ";
  const auto at = shc.find(g10);
  EXPECT_NE(at, std::string::npos);
  shc.replace(at, g10.size(), "\n 1   0 -31533 ");
  return shc;
}

TEST(Models, auto_takes_the_model_whose_five_years_hold_the_date) {
  struct Case {
    double year;
    const char* model;
  };
  // Each five-year span is closed at its start and open at its end: 2014.999 still gives WMM2010,
  // while 2015.0 gives WMM2015v2. NaN has no nearest model, since each comparison with it is
  // false, but it must still give a defined answer, the same one as a date before every model.
  const Case kCases[] = {
      {1900.0, "WMM2010"},  // before every model: the nearest
      {2009.999, "WMM2010"},
      {2010.0, "WMM2010"},
      {2014.999, "WMM2010"},
      {2015.0, "WMM2015v2"},  // a boundary belongs to the newer model; WMM2015 is superseded
      {2019.999, "WMM2015v2"},
      {2020.0, "WMM2020"},
      {2024.999, "WMM2020"},
      {2025.0, "WMM2025"},
      {2029.999, "WMM2025"},
      {2030.0, "WMM2025"},  // after every model: the nearest
      {9999.0, "WMM2025"},
      {std::numeric_limits<double>::quiet_NaN(), "WMM2010"},
  };
  for (const auto& c : kCases) {
    // Puts the year into the failure text. Without it a failing row could not be told from its
    // neighbours, as they share one line of code.
    SCOPED_TRACE(c.year);
    EXPECT_EQ(AutomaticModel(c.year).name, c.model);
  }
}

// The whole path: the model each date gets, named in the result, and the validity warning
// exactly where the date lies outside that model's [epoch, epoch + 5).
TEST(Models, field_names_the_model_of_the_date_and_warns_outside_its_years) {
  // A null option leaves --model off the command line altogether, which is a different path from
  // passing "auto"; the 2025 row covers the latter. A null warning means that no warning may
  // appear.
  struct Case {
    const char* year;
    const char* option;  // --model, or nullptr for the default
    const char* name;    // the model's name in its file's header
    const char* warning;
  };
  // The default choice reaches further than AutomaticModel: 2009.5 gives IGRF14 and no warning,
  // but WMM2010 asked for by name is kept and warned about. At 2030 the end of the range counts as
  // outside, so WMM-2025 is used with a warning. The row with wmm2020 shows that names match in
  // either case.
  const Case kCases[] = {
      {"2009.5", nullptr, "IGRF14", nullptr},
      {"2009.5", "WMM2010", "WMM-2010",
       "decimal year 2009.500 is outside the validity of WMM-2010 (2010 to 2015)"},
      {"2010", nullptr, "WMM-2010", nullptr},
      {"2014.9", nullptr, "WMM-2010", nullptr},
      {"2015", nullptr, "WMM-2015v2", nullptr},
      {"2020", nullptr, "WMM-2020", nullptr},
      {"2025", "auto", "WMM-2025", nullptr},
      {"2030", nullptr, "WMM-2025",
       "decimal year 2030.000 is outside the validity of WMM-2025 (2025 to 2030)"},
      {"2016", "WMM2015", "WMM-2015", nullptr},
      {"2026", "wmm2020", "WMM-2020",
       "decimal year 2026.000 is outside the validity of WMM-2020 (2020 to 2025)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.year) + " " + (c.option ? c.option : ""));
    std::vector<std::string> args = {"--format", "json", "field",          "--lat", "-33.9",
                                     "--lon",    "18.4", "--decimal-year", c.year};
    if (c.option) args.insert(args.end(), {"--model", c.option});
    const auto r = RunCli(args);
    // Must come before the parse: on a failure stdout holds no JSON, and the parser would throw
    // instead of showing the program's error text.
    ASSERT_EQ(r.status, 0) << r.err;
    const json got = json::parse(r.out);
    EXPECT_EQ(got["model"]["name"], c.name);
    // A warning goes to two places, the JSON array and stderr, and both are compared whole. A
    // second warning, or one that appears in only one of them, fails the row.
    if (c.warning) {
      EXPECT_EQ(got["warnings"], json::array({c.warning}));
      EXPECT_EQ(r.err, std::string("kelvor-cli: warning: ") + c.warning + "\n");
    } else {
      // The key is still there when nothing is wrong, as an empty array, so a reader of the JSON
      // need not test for it.
      EXPECT_EQ(got["warnings"], json::array());
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST(Models, every_shipped_model_passes_its_self_check) {
  // Per model: its degree, its published test points, the values they give (every column but the
  // grid variation wherever the table has one: WMM2025 gives no yearly change of H, F, I and D;
  // WMM2010's table no yearly changes; IGRF-14's only X, Y, Z and their yearly changes; of
  // WMMHR-2025's points two could be confirmed, X, Y, Z and one D) and the dates they lie at (a
  // WMM's at its epoch and half-way through its five years; IGRF-14's at 2010).
  struct Expected {
    int degree, points, values;
    std::vector<double> dates;
  };
  const std::map<std::string_view, Expected> kExpected = {
      {"IGRF14", {13, 12, 12 * 6, {2010.0}}},
      {"WMM2010", {12, 12, 12 * 7, {2010.0, 2012.5}}},
      {"WMM2015", {12, 12, 12 * 14, {2015.0, 2017.5}}},
      {"WMM2015v2", {12, 12, 12 * 14, {2015.0, 2017.5}}},
      {"WMM2020", {12, 12, 12 * 14, {2020.0, 2022.5}}},
      {"WMM2025", {12, 12, 12 * 10, {2025.0, 2027.5}}},
      {"WMMHR2025", {133, 2, 7, {2025.0}}},
  };
  EXPECT_EQ(ShippedModels().size(), kExpected.size());
  for (const ShippedModel& model : ShippedModels()) {
    SCOPED_TRACE(std::string(model.name));
    const auto expected = kExpected.find(model.name);
    ASSERT_NE(expected, kExpected.end());
    CatalogueChoice choice;
    std::string error;
    ASSERT_TRUE(ParseCatalogueChoice(model.name, "", choice, error));
    ModelCatalogue catalogue("", choice);
    const auto* selection = catalogue.Select(model.epoch, error);
    ASSERT_NE(selection, nullptr) << error;
    EXPECT_EQ(selection->shipped, &model);
    EXPECT_EQ(selection->model->Segments().front().start, model.epoch);
    EXPECT_EQ(selection->model->Degree(), expected->second.degree);
    const SelfCheck& check = selection->check;
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.points, expected->second.points);
    EXPECT_EQ(check.values, expected->second.values);
    EXPECT_EQ(check.dates, expected->second.dates);
  }
}

TEST(Models, a_coefficient_file_with_one_coefficient_changed_is_refused_naming_point_and_element) {
  TamperedData data;
  // The geoid has to be switched off here, because the temporary data directory holds no grid.
  auto set = test::OpenModels("auto", "", data.dir.path().string(), /*needGeoid=*/false);
  std::string error;

  // The untouched model first.
  const auto* model = set->Select(2026.5, error);
  ASSERT_NE(model, nullptr) << error;
  // info.name is the name in the file's header, with a hyphen; the name compared further down is
  // the catalogue's, without one. Messages about validity use the first, refusals the second.
  EXPECT_EQ(model->info.name, "WMM-2025");

  // 2021.0 falls to WMM2020, the changed file. The refusal comes as a null result with the text in
  // error, not as an exception.
  EXPECT_EQ(set->Select(2021.0, error), nullptr);
  const std::string prefix =
      "model WMM2020 is refused: " + data.tampered +
      " disagrees with its published test values at WMM2020.testvalues.csv line 2 (decimal year "
      "2020, 0 km above the ellipsoid, latitude 80, longitude 0): X (north component) is " +
      NorthAtFirstPoint(data.tampered) + " nT, published 6570.4 nT (allowed difference 0.15 nT)";
  // The message is checked in two parts. The start is known exactly, because the first point is
  // already off by about 1.7 nT against the allowed 0.15 nT; how many further values disagree is
  // left open.
  EXPECT_EQ(error.substr(0, prefix.size()), prefix);
  // The pattern has to match the whole rest of the message, so nothing may follow the count. Its
  // first digit excludes 0: a raised g(1,0) shifts more than one value.
  EXPECT_TRUE(std::regex_match(error.substr(prefix.size()),
                               std::regex("; [1-9][0-9]* more values disagree")))
      << error;

  // The refusal leaves the other models as they were.
  model = set->Select(2026.5, error);
  // Needed before the name is read: a set spoiled by the refusal would return null here.
  ASSERT_NE(model, nullptr) << error;
  EXPECT_EQ(model->name, "WMM2025");
  // And is asked again: refused again, not taken from a cache.
  EXPECT_EQ(set->Select(2022.0, error), nullptr);
  EXPECT_TRUE(error.starts_with("model WMM2020 is refused: ")) << error;
}

TEST(Models, a_model_set_switches_between_kept_models_without_changing_any_result) {
  // Each model read alone (as --cof reads it) against one set that goes back and forth.
  auto set = test::OpenModels("auto");
  // The order matters. WMM2025, WMM.COF and IGRF14 each come back after other models have been
  // used, and each time with another date, so a kept model that held on to its old date or to
  // another model's coefficients would show up.
  const std::pair<double, const char*> kYears[] = {
      {2026.5, "WMM2025.COF"}, {2012.0, "../WMM.COF"},  {1955.0, "IGRF14.shc"},
      {2021.0, "WMM2020.COF"}, {2026.0, "WMM2025.COF"}, {2016.0, "WMM2015v2.COF"},
      {1901.0, "IGRF14.shc"},  {2011.0, "../WMM.COF"},
  };
  for (const auto& [year, file] : kYears) {
    SCOPED_TRACE(year);
    // Opened anew for each year, so the expected values come from a model that has seen no other
    // date or file. The file names are relative to models/, hence the "../" before WMM.COF.
    auto own = test::OpenModels("auto", kModelsDir + "/" + file);
    for (const double lat : {-60.0, 0.0, 45.5}) {
      const PointInput input{lat, 100, 250, HeightRef::kMeanSeaLevel, year};
      const PointResult want = test::ComputeWith(*own, input);
      const PointResult got = test::ComputeWith(*set, input);
      // Both results must be good before they are compared; two failures with equal leftover
      // numbers would otherwise pass.
      ASSERT_TRUE(want.ok && got.ok);
      // Exact equality is meant, with no tolerance: both sides do the same arithmetic on the same
      // coefficients, so even a difference in the last bit means that switching left something
      // behind. The rate is included because it depends on the yearly-change coefficients.
      EXPECT_EQ(got.elements.declination, want.elements.declination);
      EXPECT_EQ(got.elements.total_intensity, want.elements.total_intensity);
      EXPECT_EQ(got.elements.down_rate, want.elements.down_rate);
    }
  }
}

TEST(Models, a_batch_row_takes_the_model_of_its_own_date) {
  // The dates jump between models from row to row and come back to WMM2010 and WMM2025, and one is
  // a calendar date instead of a decimal year. Sorted dates would not make a worker switch back.
  const std::string input =
      "10,20,0,2012\n10,20,0,2026-12-15\n10,20,0,2016\n10,20,0,2021.5\n"
      "10,20,0,2012.5\n10,20,0,2027\n";
  // One worker has to switch models itself at every row; two share the rows between them. The
  // output must be the same for both.
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    BatchOptions options;
    options.threads = threads;
    options.chunk_lines = 1;  // rows alternate between the workers
    options.format = Format::kJson;
    std::istringstream in(input);
    std::ostringstream out;
    const BatchResult result = RunBatch(in, out, options);
    ASSERT_TRUE(result.ok) << result.failure.message;
    std::vector<std::string> names;
    // The names are collected in output order and compared as one list, so this also checks that
    // rows leave in input order although two workers finish them in no fixed order.
    for (const auto& line : Lines(out.str())) names.push_back(json::parse(line)["model"]["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"WMM-2010", "WMM-2025", "WMM-2015v2", "WMM-2020",
                                               "WMM-2010", "WMM-2025"}));
    // Each date lies within the years of the model it is given, so a warning here would mean that
    // a row was judged by another row's model.
    EXPECT_EQ(result.warning_count, 0u);
  }
}

TEST(Models, a_batch_stops_at_the_first_row_whose_model_is_refused) {
  TamperedData data;
  // The grid is taken from beside the program, as TamperedData leaves it out. Without it the batch
  // would fail for the missing grid before any model is refused.
  fs::copy_file(fs::path(test::kCliPath).parent_path() / "EGM9615.BIN", data.dir / "EGM9615.BIN");
  BatchOptions options;
  options.threads = 2;
  options.source.data_dir = data.dir.path().string();
  std::istringstream in("10,20,0,2026\n10,20,0,2012\n10,20,0,2021\n10,20,0,2026\n");
  std::ostringstream out;
  const BatchResult result = RunBatch(in, out, options);
  EXPECT_FALSE(result.ok);
  // Lines count from 1 in the input, which has no header here. The text after the line number is
  // the one a ModelSet gives for the same file.
  EXPECT_TRUE(
      result.failure.message.starts_with("line 3: model WMM2020 is refused: " + data.tampered +
                                         " disagrees with its published test values"))
      << result.failure.message;
}

TEST(Models, model_names_and_test_value_tables_are_refused_with_one_clear_line) {
  CatalogueChoice choice;
  std::string error;
  EXPECT_TRUE(ParseCatalogueChoice("Auto", "", choice, error));
  EXPECT_EQ(choice.kind, CatalogueChoice::Kind::kAuto);
  EXPECT_TRUE(ParseCatalogueChoice("wmm2015V2", "", choice, error));
  EXPECT_EQ(choice.shipped->name, "WMM2015v2");
  EXPECT_FALSE(ParseCatalogueChoice("WMM2030", "", choice, error));
  EXPECT_EQ(error,
            "unknown model \"WMM2030\"; choose auto, auto-hr or one of IGRF14, WMM2010, WMM2015, "
            "WMM2015v2, WMM2020, WMM2025, WMMHR2025");
  EXPECT_FALSE(ParseCatalogueChoice("WMM2020", "my.COF", choice, error));
  EXPECT_EQ(error,
            "--model WMM2020 and --cof my.COF exclude each other: --cof is one coefficient file "
            "for every date");
  EXPECT_TRUE(ParseCatalogueChoice("auto", "my.COF", choice, error));

  const std::string header =
      "decimal_year,height_km_above_ellipsoid,lat,lon,X,Y,Z,H,F,I,D,GV,Xdot,Ydot,Zdot,Hdot,Fdot,"
      "Idot,Ddot\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case kCases[] = {
      {"", "t.csv is empty: it has no header line"},
      {"year,lat,lon\n2020,1,2\n",
       "t.csv line 1: the header is not " + header.substr(0, header.size() - 1)},
      {header, "t.csv holds no test points"},
      {header + "2020,0,80,0,,,,,,,,,,,,,,,\n", "t.csv holds no test values"},
      {header + "2020,0,80,0,1\n2020,0,80,x,1\n", "t.csv line 3: lon \"x\" is not a finite number"},
      {header + "2020,0,80,0,6570.4,abc\n", "t.csv line 2: Y \"abc\" is not a finite number"},
      {header + "2020,0,80\n", "t.csv line 2: has 3 cells; the header has 19"},
      {header + "2020,0,80,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n",
       "t.csv line 2: has 20 cells; the header has 19"},
      {header + "2020,0,91,0,1\n", "t.csv line 2: latitude 91 is outside [-90, 90]"},
      {header + "0,0,80,0,1\n", "t.csv line 2: decimal_year 0 is outside [1, 10000)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TestValues table;
    EXPECT_FALSE(ParseTestValues(c.text, "t.csv", table, error));
    EXPECT_EQ(error, c.error);
  }
  // Trailing empty cells may be left out; CR LF line ends and a blank last line are fine.
  TestValues table;
  ASSERT_TRUE(ParseTestValues("\xEF\xBB\xBF" + header + "2020,0,80,0,6570.4\r\n\r\n", "t.csv",
                              table, error))
      << error;
  ASSERT_EQ(table.points.size(), 1u);
  EXPECT_EQ(table.points[0].line, 2);
  EXPECT_EQ(*table.points[0].value[0], 6570.4);
  EXPECT_FALSE(table.points[0].value[1].has_value());
}

TEST(KelvorCliModels, check_model_accepts_a_good_file_and_refuses_a_changed_one) {
  TamperedData data;
  const std::string values = kModelsDir + "/WMM2020.testvalues.csv";
  const auto good = RunCli({"check-model", kModelsDir + "/WMM2020.COF", "--test-values", values});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, kModelsDir + "/WMM2020.COF (WMM-2020, epoch 2020, degree 12) agrees with " +
                          values +
                          ":\n  12 points at 2020, 2022.5, 168 values within the published "
                          "rounding (0.15 nT, 0.015\u00b0; grid variation not compared)\n  SHA-256 "
                          "e65453b7d2ed34ae30f6f7361aaec403e103c2abf59ee46393bd4c4f880c4fa8: the "
                          "file of the shipped WMM2020\n");
  EXPECT_EQ(good.err, "");

  const auto json_out = RunCli({"--format", "json", "check-model", kModelsDir + "/WMM2025.COF",
                                "--test-values", kModelsDir + "/WMM2025.testvalues.csv"});
  ASSERT_EQ(json_out.status, 0) << json_out.err;
  const json got = json::parse(json_out.out);
  EXPECT_EQ(got["self_check"], "passed");
  EXPECT_EQ(got["points"], 12);
  EXPECT_EQ(got["model"]["name"], "WMM-2025");
  EXPECT_EQ(got["test_dates"], "2025 2027.5");
  EXPECT_EQ(got["shipped_as"], "WMM2025");

  // A copy of IGRF-14 with g(1,0) of 1900 moved by 10 nT agrees with the test values, which lie
  // at 2010; the check says what it covered and that the file is not the shipped one.
  const std::string igrf = data.dir / "IGRF14-changed.shc";
  WriteFile(igrf, IgrfWithG10Of1900Moved());
  const auto changed =
      RunCli({"check-model", igrf, "--test-values", kModelsDir + "/IGRF14.testvalues.csv"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_NE(changed.out.find("12 points at 2010, 72 values"), std::string::npos) << changed.out;
  EXPECT_TRUE(changed.out.ends_with(": not the file of any shipped model\n")) << changed.out;

  const auto bad = RunCli({"check-model", data.tampered, "--test-values", values});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  const std::string prefix =
      "kelvor-cli: error: " + data.tampered +
      " disagrees with its published test values at WMM2020.testvalues.csv line 2 (decimal year "
      "2020, 0 km above the ellipsoid, latitude 80, longitude 0): X (north component) is " +
      NorthAtFirstPoint(data.tampered) + " nT, published 6570.4 nT (allowed difference 0.15 nT); ";
  EXPECT_EQ(bad.err.substr(0, prefix.size()), prefix);

  // Another model's test values do not fit either: WMM2025 is not WMM2020.
  const auto other = RunCli({"check-model", kModelsDir + "/WMM2025.COF", "--test-values", values});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find(" disagrees with its published test values at WMM2020.testvalues.csv "
                           "line 2 "),
            std::string::npos)
      << other.err;
}

TEST(KelvorCliModels, model_errors_name_the_value_and_exit_as_usage_or_failure) {
  TempDir dir;
  WriteFile(dir / "bad.csv", "lat,lon\n1,2\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string cof = kModelsDir + "/WMM2020.COF";
  const Case kCases[] = {
      {{"field", "--lat", "1", "--lon", "2", "--model", "WMM2030"},
       2,
       "--model: unknown model \"WMM2030\"; choose auto, auto-hr or one of IGRF14, WMM2010, "
       "WMM2015, "
       "WMM2015v2, "
       "WMM2020, WMM2025, WMMHR2025 (see --help)"},
      {{"batch", "--model", "igrf13"},
       2,
       "--model: unknown model \"igrf13\"; choose auto, auto-hr or one of IGRF14, WMM2010, "
       "WMM2015, "
       "WMM2015v2, "
       "WMM2020, WMM2025, WMMHR2025 (see --help)"},
      {{"--cof", cof, "field", "--lat", "1", "--lon", "2", "--model", "WMM2020"},
       2,
       "--model WMM2020 and --cof " + cof +
           " exclude each other: --cof is one coefficient file for every date"},
      {{"check-model", cof, "--test-values", dir / "none.csv"},
       1,
       "cannot read the test values " + (dir / "none.csv") + ": No such file or directory"},
      {{"check-model", cof, "--test-values", dir / "bad.csv"},
       1,
       dir / "bad.csv" +
           " line 1: the header is not decimal_year,height_km_above_ellipsoid,lat,lon,X,Y,Z,H,F,"
           "I,D,GV,Xdot,Ydot,Zdot,Hdot,Fdot,Idot,Ddot"},
      {{"check-model", dir / "none.COF", "--test-values", dir / "bad.csv"},
       1,
       "cannot open the coefficient file " + (dir / "none.COF") + ": No such file or directory"},
      {{"--data-dir", dir.path().string(), "field", "--lat", "1", "--lon", "2", "--model",
        "WMM2025"},
       1,
       "cannot open the geoid grid " + (dir / "EGM9615.BIN") + ": No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.err);
    const auto r = RunCli(c.args, "1,2\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvor-cli: error: " + c.err + "\n");
  }

  // A data directory with the geoid grid but without models/: the model of the date cannot load.
  fs::copy_file(fs::path(test::kCliPath).parent_path() / "EGM9615.BIN", dir / "EGM9615.BIN");
  const auto r = RunCli({"--data-dir", dir.path().string(), "field", "--lat", "1", "--lon", "2",
                         "--decimal-year", "2026"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kelvor-cli: error: cannot load model WMM2025: cannot open the coefficient file " +
                (dir / "models/WMM2025.COF") + ": No such file or directory\n");
}

TEST(Models, test_value_tables_take_cr_line_ends_and_stop_at_their_limits) {
  const std::string header =
      "decimal_year,height_km_above_ellipsoid,lat,lon,X,Y,Z,H,F,I,D,GV,Xdot,Ydot,Zdot,Hdot,Fdot,"
      "Idot,Ddot";
  const std::string point = "2020,0,80,0,6570.4";
  std::string error;
  // The first text uses CR alone; the second mixes CR LF with CR and has no end on its last line.
  // Both hold three lines.
  for (const std::string& text :
       {header + "\r" + point + "\r" + point + "\r", header + "\r\n" + point + "\r" + point}) {
    SCOPED_TRACE(text);
    TestValues table;
    ASSERT_TRUE(ParseTestValues(text, "t.csv", table, error)) << error;
    ASSERT_EQ(table.points.size(), 2u);
    EXPECT_EQ(table.points[1].line, 3);
  }

  std::string tooMany = header + "\n";
  // Starts at 1 because the header is a line too: with a limit of 10000 this adds 9999 points and
  // fills the table exactly. One more point, in the cases below, goes over.
  for (std::uint64_t i = 1; i < kTestValuesLineCount; ++i) tooMany += point + "\n";
  TestValues table;
  EXPECT_TRUE(ParseTestValues(tooMany, "t.csv", table, error)) << error;  // just within
  struct Case {
    std::string text;
    std::string error;
  };
  // The first text is a single byte over the line limit, and has no line end. The second is one
  // line of 30 million commas, and the error is about its length, not its header or cell count, so
  // the length is judged first.
  const Case kCases[] = {
      {header + "\n" + point + "\n" + std::string(kTestValuesLineLimit + 1, ','),
       "t.csv line 3 is longer than 4096 bytes, the limit for a line of test values"},
      {std::string(30'000'000, ','),
       "t.csv line 1 is longer than 4096 bytes, the limit for a line of test values"},
      {tooMany + point + "\n",
       "t.csv has more than 10000 lines, the limit for a table of test values"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(ParseTestValues(c.text, "t.csv", table, error));
    EXPECT_EQ(error, c.error);
  }
}

// WMM2025.COF with line `number` (counting from 1) replaced by `text`.
std::string CofWithLine(int number, const std::string& text) {
  const std::string cof = ReadFile(kModelsDir + "/WMM2025.COF");
  std::string out;
  int line = 1;
  std::size_t at = 0;
  while (at < cof.size()) {
    // One past the line feed, so a copied line keeps its own line end and the next search starts
    // at the following line. The replaced line gets a plain LF.
    const std::size_t end = cof.find('\n', at) + 1;
    out += line == number ? text + "\n" : cof.substr(at, end - at);
    at = end;
    ++line;
  }
  return out;
}

TEST(KelvorCliModels, cof_refuses_a_malformed_line_or_header_naming_line_and_reason) {
  TempDir dir;
  const std::string cof = ReadFile(kModelsDir + "/WMM2025.COF");
  // The header plus max_lines coefficient lines makes one line more than allowed. All of them
  // repeat g(1,0), but the error must be the one about the number of lines.
  std::string tooManyLines = cof.substr(0, cof.find('\n') + 1);
  for (std::uint64_t i = 0; i < kLibraryLimits.max_lines; ++i)
    tooManyLines += "  1  0  -29351.8       0.0       12.0        0.0\n";
  std::string crOnly = cof;
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  struct Case {
    // A std::string, because one header holds a NUL byte. That text is built with its length, 7 +
    // 1 + 3 = 11 bytes; from the bare literal it would end at the NUL.
    std::string text;
    std::string problem;  // after "the coefficient file PATH"
  };
  // Line 5 holds n = 2, m = 1.
  const Case kCases[] = {
      {CofWithLine(5, "  2  1  nan  0.0  6.7  0.0"), " line 5: g \"nan\" is not a finite number"},
      {CofWithLine(5, "  2  1  -2.0  1e400  6.7  0.0"),
       " line 5: h \"1e400\" is not a finite number"},
      {CofWithLine(5, "  2  1  -2.0  0.0  6.7  inf"), " line 5: dh \"inf\" is not a finite number"},
      {CofWithLine(5, "  2  1  3019,2  0,0  -8,1  0,0"),
       " line 5: g \"3019,2\" is not a finite number"},
      {CofWithLine(5, "  2  3  1.0  0.0  0.0  0.0"), " line 5: order 3 is above degree 2"},
      // Two signs (the engine's reader refuses them too; found by fuzzing).
      {CofWithLine(5, "  2  1  3026.1 +-0026.1 -0770 0.6"),
       " line 5: h \"+-0026.1\" is not a finite number"},
      {CofWithLine(5, "  +-2  1  1.0  0.0  0.0  0.0"),
       " line 5: the degree n \"+-2\" is not a whole number"},
      {CofWithLine(5, "  2 -1  1.0  0.0  0.0  0.0"), " line 5: order -1 is below 0"},
      {CofWithLine(5, "  0  0  1.0  0.0  0.0  0.0"), " line 5: degree 0 is below 1"},
      {CofWithLine(5, " 134  1  1.0  0.0  0.0  0.0"),
       " line 5: degree 134 is beyond 133, the highest the field-model library holds"},
      // Every coefficient up to the file's degree (a missing one is not taken as 0).
      {CofWithLine(5, " 13  1  1.0  0.0  0.0  0.0"),
       " line 92: the coefficient g(2, 1) is missing: a model of degree 13 needs every order of "
       "every degree up to it"},
      {CofWithLine(5, "  2.5  1  1.0  0.0  0.0  0.0"),
       " line 5: the degree n \"2.5\" is not a whole number"},
      {CofWithLine(5, "  2  1  1.0  0.0  0.0"),
       " line 5: 5 fields, not the six of a coefficient line (n m g h dg dh)"},
      {CofWithLine(5, "  2  1  1.0  0.0  0.0  0.0  0.0"),
       " line 5: more than six fields, not the six of a coefficient line (n m g h dg dh)"},
      {CofWithLine(5, "# a comment on six fields"),
       " line 5: the degree n \"#\" is not a whole number"},
      {CofWithLine(5, std::string(1100, ' ') + "2 1 1.0 0.0 0.0 0.0"),
       " line 5 is longer than 1024 bytes, the limit for a line of a coefficient file"},
      {tooManyLines,
       " has more than 10000 lines before its terminator line (9999...), the limit for a "
       "coefficient file"},
      {crOnly, " line 1 ends in a lone CR: a coefficient file ends its lines in LF or CR LF"},
      // Headers: no epoch, an epoch that is no year, no name, a name the calculator cannot keep,
      // no header at all.
      {CofWithLine(1, "WMM-2025 2025.0"), " has no epoch in its header line"},
      {CofWithLine(1, "nan WMM-2025"), " has no epoch in its header line"},
      {CofWithLine(1, "   2025.0   "), " line 1: the header has no model name after the epoch"},
      {CofWithLine(1, "0 WMM-2025"), " line 1: the epoch 0 is outside [1, 10000)"},
      {CofWithLine(1, "2025.0 WMM-2025-HIGH-RESOLUTION"),
       " line 1: the model name \"WMM-2025-HIGH-RESOLUTION\" is longer than 19 characters"},
      // The calculator keeps the name as a C string, which a NUL byte would cut (found by
      // fuzzing: an empty name).
      {CofWithLine(1, std::string("2025.0 \0WMM", 11)),
       " line 1: the model name \"\\x00WMM\" holds a NUL byte"},
      {cof.substr(cof.find('\n') + 1),
       " line 1: the header begins with two numbers, not with the epoch and the model's name"},
  };
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.problem);
    // Each case has its own file, so the path in the message proves which file was read.
    const std::string path = dir / ("bad" + std::to_string(index++) + ".COF");
    WriteFile(path, c.text);
    const std::string message = "kelvor-cli: error: the coefficient file " + path + c.problem;
    const auto field = RunCli({"--cof", path, "field", "--lat", "1", "--lon", "2"});
    EXPECT_EQ(field.status, 1);
    EXPECT_EQ(field.out, "");
    // stderr must be this one line and nothing else: the first problem ends the reading, with no
    // follow-up messages about later lines.
    EXPECT_EQ(field.err, message + "\n");
    // check-model reads its file through the same check.
    const auto check =
        RunCli({"check-model", path, "--test-values", kModelsDir + "/WMM2025.testvalues.csv"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, message + "\n");
  }

  // Line ends CR LF, tabs, blank lines, a sign and a model of lower degree are a model.
  std::string crlf;
  // Every line feed becomes CR LF, in contrast to crOnly above, where no LF is left and the file
  // is refused.
  for (const char ch : cof) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // Cuts before the line for n = 2, m = 2 and writes that one by hand, with a sign on the degree
  // and blank lines before it. The five coefficients up to degree 2 are then complete, as the rule
  // against missing ones demands.
  std::string low = cof.substr(0, cof.find("  2  2 "));
  low += "\n\t\n  +2  2  1.0  0.0  0.0  0.0\n9999\n";
  for (const std::string& text :
       {crlf, CofWithLine(5, "\t2\t1\t-3019.2\t-2862.0\t-8.1\t-7.1"), low}) {
    const std::string path = dir / "good.COF";
    WriteFile(path, text);
    const auto r = RunCli({"--cof", path, "field", "--lat", "1", "--lon", "2", "--decimal-year",
                           "2025.5", "--format", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(KelvorCliModels, models_lists_each_model_with_its_self_check) {
  const auto r = RunCli({"--format", "json", "models"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u);
  struct Row {
    const char* automatic;
    int degree;
    double valid_until;
    const char* uncertainty;
    const char* self_check;
  };
  const Row kRows[] = {
      {"1900 to 2010", 13, 2030, "none", "passed"},
      {"2010 to 2015", 12, 2015, "none", "passed"},
      {"by name only", 12, 2020, "none", "passed"},
      {"2015 to 2020", 12, 2020, "none", "passed"},
      {"2020 to 2025", 12, 2025, "published", "passed"},
      {"from 2025", 12, 2030, "published", "passed"},
      {"auto-hr 2025 to 2030", 133, 2030, "none", "passed"},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json model = json::parse(lines[i]);
    SCOPED_TRACE(model.dump());
    EXPECT_EQ(model["name"], std::string(ShippedModels()[i].name));
    EXPECT_EQ(model["degree"], kRows[i].degree);
    EXPECT_EQ(model["valid_until"], kRows[i].valid_until);
    EXPECT_EQ(model["auto"], kRows[i].automatic);
    EXPECT_EQ(model["uncertainty"], kRows[i].uncertainty);
    EXPECT_EQ(model["self_check"], kRows[i].self_check);
    EXPECT_EQ(model["sha256"], std::string(ShippedModels()[i].sha256));
    EXPECT_EQ(model["error"], "");
  }

  TamperedData data;
  const auto refused = RunCli({"--data-dir", data.dir.path().string(), "models"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with(
      "kelvor-cli: error: model WMM2020 is refused: " + data.tampered + " disagrees"))
      << refused.err;
  const auto text = Lines(refused.out);
  const auto row = std::find_if(text.begin(), text.end(),
                                [](const std::string& l) { return l.starts_with("  WMM2020 "); });
  ASSERT_NE(row, text.end());
  EXPECT_NE(row->find("REFUSED"), std::string::npos) << *row;

  // The geoid grid is listed with its digest, and a grid that is not the shipped one is refused
  // while the models pass.
  const std::string geoidLine =
      "  geoid      EGM9615.BIN           " + std::string(ShippedGeoidSha256());
  const auto shipped = RunCli({"models"});
  EXPECT_EQ(shipped.status, 0) << shipped.err;
  EXPECT_NE(shipped.out.find(geoidLine + "\n"), std::string::npos) << shipped.out;
  TempDir zeros;
  CopyShippedData(zeros.path(), /*geoid=*/false);
  fs::create_symlink("/dev/zero", zeros / "EGM9615.BIN");
  const auto geoid = RunCli({"--data-dir", zeros.path().string(), "models"});
  EXPECT_EQ(geoid.status, 1);
  EXPECT_EQ(geoid.err, "kelvor-cli: error: the geoid grid " + (zeros / "EGM9615.BIN") +
                           " is refused: it is not a regular file but a character device\n");
  EXPECT_NE(geoid.out.find("  geoid      EGM9615.BIN           REFUSED\n"), std::string::npos)
      << geoid.out;
  EXPECT_EQ(geoid.out.find("REFUSED"), geoid.out.rfind("REFUSED")) << geoid.out;
}

// A copy of the shipped data (geoid grid included) with one shipped file replaced: the field on a
// date of that model is refused, naming the file and saying it is not the shipped one; the
// untouched copy computes. The changes are those no self-check sees: a coefficient of a year the
// test values do not cover, a changed header, a file the reader still takes.
TEST(KelvorCliModels, a_shipped_model_file_that_differs_from_the_shipped_one_is_refused) {
  const auto replace = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string wmm2025 = ReadFile(kModelsDir + "/WMM2025.COF");
  const std::string wmm2010 = ReadFile(kModelsDir + "/../WMM.COF");
  const std::string igrf = ReadFile(kModelsDir + "/IGRF14.shc");
  struct Case {
    const char* name;
    const char* file;  // in the data directory
    std::string text;
    const char* year;
    const char* model;
    const char* reason;  // after "model M is refused: " or "cannot load model M: "
  };
  const Case kCases[] = {
      {"g(1,0) of 1900 moved by 10 nT", "models/IGRF14.shc", IgrfWithG10Of1900Moved(), "1900.5",
       "IGRF14", " differs from the one shipped with Kelvor"},
      {"another release date", "models/WMM2025.COF",
       replace(wmm2025, "WMM-2025        11/13/2024", "WMM-2025        11/13/2025"), "2026",
       "WMM2025", " differs from the one shipped with Kelvor"},
      {"a blank line more", "WMM.COF", replace(wmm2010, "\n 12 12 ", "\n\n 12 12 "), "2012",
       "WMM2010", " differs from the one shipped with Kelvor"},
      {"cut off half-way", "models/IGRF14.shc", igrf.substr(0, igrf.size() / 2), "1950", "IGRF14",
       " line "},
      {"empty", "models/WMM2025.COF", "", "2026", "WMM2025", " holds no coefficient lines"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopyShippedData(dir.path(), /*geoid=*/true);
    const std::string path = dir / c.file;
    const std::vector<std::string> field = {
        "--data-dir", dir.path().string(), "field", "--lat", "45", "--lon",
        "10",         "--decimal-year",    c.year};
    const auto untouched = RunCli(field);
    EXPECT_EQ(untouched.status, 0) << untouched.err;
    WriteFile(path, c.text);
    const auto r = RunCli(field);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const bool digest = std::string(c.reason).starts_with(" differs");
    const std::string prefix =
        "kelvor-cli: error: " +
        (digest ? "model " + std::string(c.model) + " is refused: the model file "
                : "cannot load model " + std::string(c.model) + ": ");
    EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // models refuses it too, and it alone.
    const auto models = RunCli({"--data-dir", dir.path().string(), "models"});
    EXPECT_EQ(models.status, 1);
    EXPECT_EQ(models.err, r.err);
    int refused = 0;
    for (const auto& line : Lines(models.out))
      if (line.find("REFUSED") != std::string::npos) {
        ++refused;
        EXPECT_TRUE(line.starts_with("  " + std::string(c.model) + " ")) << line;
      }
    EXPECT_EQ(refused, 2) << models.out;  // its row in the table and in the list of files
  }
}

// SHC files whose header and snapshot epochs disagree: the model would be described with one
// epoch and computed with another, so --cof and check-model refuse it alike.
TEST(KelvorCliModels, an_shc_file_whose_header_disagrees_with_its_snapshots_is_refused) {
  TempDir dir;
  const std::string igrf = ReadFile(kModelsDir + "/IGRF14.shc");
  const auto withHeader = [&](const std::string& header, const std::string& firstEpoch) {
    std::string text = igrf;
    const std::string oldHeader = "1  13 27 2 1 1900.0 2030.0";
    text.replace(text.find(oldHeader), oldHeader.size(), header);
    const auto epochs = text.find("1900.0", text.find(header) + header.size());
    text.replace(epochs, 6, firstEpoch);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* problem;
  };
  const Case kCases[] = {
      {"first snapshot 1899 under 1900", withHeader("1 13 27 2 1 1900.0 2030.0", "1899.0"),
       "the valid range of the header, 1900 to 2030, is not that of the snapshot epochs, 1899 to "
       "2030"},
      {"header ends before the last snapshot", withHeader("1 13 27 2 1 1900.0 2025.0", "1900.0"),
       "the valid range of the header, 1900 to 2025, is not that of the snapshot epochs, 1900 to "
       "2030"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "model.shc";
    WriteFile(path, c.text);
    const auto field = RunCli({"--cof", path, "field", "--lat", "45", "--lon", "10",
                               "--decimal-year", "1950", "--height-ref", "ellipsoid"});
    EXPECT_EQ(field.status, 1);
    EXPECT_EQ(field.out, "");
    EXPECT_NE(field.err.find(path), std::string::npos) << field.err;
    EXPECT_NE(field.err.find(c.problem), std::string::npos) << field.err;
    const auto check =
        RunCli({"check-model", path, "--test-values", kModelsDir + "/IGRF14.testvalues.csv"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, field.err);
  }
}

// The geoid grid is read only where a height is above mean sea level: every computing command
// with --height-ref ellipsoid runs without it, and with msl names the missing file.
TEST(KelvorCliModels, heights_above_the_ellipsoid_need_no_geoid_grid) {
  TamperedData data;  // no EGM9615.BIN
  const std::string dir = data.dir.path().string();
  const std::string grid = data.dir / "EGM9615.BIN";
  const std::vector<std::vector<std::string>> kCommands = {
      {"field", "--lat", "45", "--lon", "10", "--decimal-year", "2026"},
      {"series", "--lat", "45", "--lon", "10", "--from", "2026-01-01", "--to", "2027-01-01",
       "--step", "1y"},
      {"grid", "--region", "0/1/0/1", "--step", "1", "--decimal-year", "2026"},
      {"batch", "--decimal-year", "2026"},
  };
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"--data-dir", dir};
    args.insert(args.end(), command.begin(), command.end());
    const auto msl = RunCli(args, "45,10\n");
    EXPECT_EQ(msl.status, 1);
    EXPECT_NE(msl.err.find("cannot open the geoid grid " + grid + ": No such file or directory"),
              std::string::npos)
        << msl.err;
    args.insert(args.end(), {"--height-ref", "ellipsoid"});
    const auto ellipsoid = RunCli(args, "45,10\n");
    EXPECT_EQ(ellipsoid.status, 0) << ellipsoid.err;
    EXPECT_FALSE(ellipsoid.out.empty());
  }
}

}  // namespace
}  // namespace kelvor::cli
