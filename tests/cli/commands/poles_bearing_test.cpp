// End-to-end runs of `poles` and `bearing`: their text, CSV, JSON and GeoJSON, the dip poles
// where the library's field is vertical, a bearing carried to another date and back, and the
// refusals (no model before 1900, bad bearings, missing dates).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/bearing.h"
#include "geomag/model_catalogue.h"
#include "kelvor_version.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;
using test::Lines;
using test::ReadFile;
using test::RunCli;
using test::TempDir;

// The status check is an EXPECT because ASSERT macros cannot be used in a function that returns a
// value. A failed run therefore still reaches the parser, which throws when the output is not JSON
// and so ends the test, with the run's standard error already reported.
json JsonOf(const test::RunResult& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  return json::parse(run.out);
}

// H of the library's model at a pole the command printed.
double HorizontalAt(const std::string& model, double year, const json& pole) {
  // Goes through the library directly, not through the executable, so the pole the command printed
  // is checked by a separate evaluation at height 0.
  CatalogueChoice choice;
  std::string error;
  EXPECT_TRUE(ParseCatalogueChoice(model, "", choice, error));
  ModelCatalogue catalogue(test::kModelsDir + "/..", choice);
  const auto* selection = catalogue.Select(year, error);
  // A null selection must not reach the dereference below. It is thrown with the reason from
  // Select, since an ASSERT cannot leave a function that returns a value.
  if (selection == nullptr) throw std::runtime_error(error);
  return selection->evaluator
      ->Evaluate(pole["latitude"].get<double>(), pole["longitude"].get<double>(), 0)
      .h;
}

// Checks the poles in three ways: against published positions, against the field the library
// computes there, and against the symmetry of the geomagnetic pair.
TEST(PolesCommandTest, gives_the_four_poles_of_a_date) {
  const json poles = JsonOf(RunCli({"poles", "--date", "2025-01-01", "--format", "json"}));
  // The model by its header's name for people and its --model key for programs.
  EXPECT_EQ(poles["model"]["name"], "WMM-2025");
  EXPECT_EQ(poles["model"]["key"], "WMM2025");
  EXPECT_EQ(poles["warnings"], json::array());
  EXPECT_EQ(poles["date"], "2025-01-01");
  // 1 January is the very start of the year, so the decimal year has no fraction and can be
  // compared exactly.
  EXPECT_EQ(poles["decimal_year"], 2025.0);
  // WMM2025's published dip poles for 2025.0: 85.762 N 139.298 E and 63.851 S 135.078 E.
  EXPECT_NEAR(poles["north_dip_pole"]["latitude"].get<double>(), 85.762, 0.001);
  // The tolerance is wider than for latitude because meridians converge: at 85.762 N a degree of
  // longitude is about 0.074 as long as a degree of latitude, so 0.003 here is still a shorter
  // distance than 0.001 there.
  EXPECT_NEAR(poles["north_dip_pole"]["longitude"].get<double>(), 139.298, 0.003);
  EXPECT_NEAR(poles["south_dip_pole"]["latitude"].get<double>(), -63.851, 0.001);
  EXPECT_NEAR(poles["south_dip_pole"]["longitude"].get<double>(), 135.078, 0.003);
  // The horizontal field vanishes at a dip pole. The limit of 1 instead of 0 leaves room for the
  // finite precision of the printed position.
  for (const char* key : {"north_dip_pole", "south_dip_pole"})
    EXPECT_LT(HorizontalAt("auto", 2025.0, poles[key]), 1.0) << key;
  // The geomagnetic poles are the two ends of one axis through the Earth's centre, so their
  // latitudes differ only in sign. The dip poles have no such symmetry, as the values above show.
  EXPECT_DOUBLE_EQ(poles["south_geomagnetic_pole"]["latitude"].get<double>(),
                   -poles["north_geomagnetic_pole"]["latitude"].get<double>());

  // The text form repeats the date the way it was given, here as a decimal year. A date inside the
  // chosen model's span must leave standard error empty.
  const auto text = RunCli({"poles", "--decimal-year", "1950", "--model", "IGRF14"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Magnetic poles on decimal year 1950, model IGRF14\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("North dip pole"), std::string::npos);
  EXPECT_EQ(text.err, "");
}

TEST(PolesCommandTest, follows_a_track_across_models_in_csv_and_geo_json) {
  TempDir dir;
  // Both ends of the range are included, so 2005 to 2025 in steps of 5 years gives five dates. The
  // CSV goes to standard output while the same run writes the GeoJSON file.
  const auto run = RunCli({"poles", "--from", "2005-01-01", "--to", "2025-01-01", "--step", "5y",
                           "--format", "csv", "--geojson", dir / "poles.geojson"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string header, line;
  std::getline(lines, header);
  // rfind with position 0 can match only at the start, so this tests the header's prefix and
  // leaves its later columns open.
  EXPECT_EQ(header.rfind("date,decimal_year,model,north_dip_pole_latitude,", 0), 0u);
  std::vector<std::string> models;
  while (std::getline(lines, line)) models.push_back(line.substr(0, line.find(" (epoch")));
  // Each entry is a row cut before " (epoch", which leaves the date, the decimal year and the
  // model's name. The opening quote remains because the full model field contains a comma and is
  // quoted in CSV. The model is chosen for each date anew: 2005 falls to IGRF14 and the later
  // dates to the WMM of their own epoch.
  EXPECT_EQ(models,
            (std::vector<std::string>{"2005-01-01,2005,\"IGRF14", "2010-01-01,2010,\"WMM-2010",
                                      "2015-01-01,2015,\"WMM-2015v2", "2020-01-01,2020,\"WMM-2020",
                                      "2025-01-01,2025,\"WMM-2025"}));
  // The north dip pole crossed the antimeridian between 2015 and 2020: its track is cut there.
  const json geojson = json::parse(ReadFile(dir / "poles.geojson"));
  const json& north = geojson["features"][0];
  EXPECT_EQ(north["properties"]["pole"], "north_dip_pole");
  EXPECT_EQ(north["geometry"]["type"], "MultiLineString");
  // Both parts must exist before their end points are read below.
  ASSERT_EQ(north["geometry"]["coordinates"].size(), 2u);
  // The pole moves west, so the first part ends at -180 and the second resumes at 180. These are
  // the same meridian, and the cut keeps a map from drawing a line across all longitudes.
  EXPECT_EQ(north["geometry"]["coordinates"][0].back()[0], -180.0);
  EXPECT_EQ(north["geometry"]["coordinates"][1].front()[0], 180.0);
  // Four tracks, one for each pole, plus four poles at each of the five dates: 4 + 20 = 24
  // features.
  EXPECT_EQ(geojson["features"].size(), 4u + 4u * 5u);
}

// Each row carries its own warnings, and every warned date is named on standard error.
TEST(PolesCommandTest, gives_every_row_its_warnings) {
  // The three dates straddle the end of WMM-2025's validity: 2029 lies inside, 2030 on the limit
  // and 2031 beyond it.
  const auto run = RunCli(
      {"--format", "json", "poles", "--from", "2029-01-01", "--to", "2031-01-01", "--step", "1y"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = Lines(run.out);
  // The fixed row indexes below rely on this count, so a wrong one ends the test here.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(json::parse(rows[0])["warnings"], json::array());
  // The end of the validity is exclusive: 2030.000 is already warned about, although the message
  // gives the span as 2025 to 2030.
  for (const auto& [row, year] : {std::pair{1, "2030.000"}, std::pair{2, "2031.000"}}) {
    const json warnings = json::parse(rows[static_cast<std::size_t>(row)])["warnings"];
    ASSERT_EQ(warnings.size(), 1u) << rows[static_cast<std::size_t>(row)];
    EXPECT_EQ(warnings[0], "decimal year " + std::string(year) +
                               " is outside the validity of WMM-2025 (2025 to 2030)");
  }
  // On standard error each message is prefixed with its date, which the row's own warning leaves
  // out because the row already carries it.
  EXPECT_NE(run.err.find("2030-01-01: decimal year 2030.000 is outside"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("2031-01-01: decimal year 2031.000 is outside"), std::string::npos)
      << run.err;
  const auto csv = RunCli({"--format", "csv", "poles", "--decimal-year", "2031"});
  // Warnings are the last column, so ends_with finds them whatever columns come before. The
  // message below holds no comma and therefore stands unquoted. at() throws on output that is too
  // short instead of reading past its end.
  EXPECT_TRUE(Lines(csv.out).at(0).ends_with(",warnings"));
  EXPECT_TRUE(
      Lines(csv.out).at(1).ends_with(",decimal year 2031.000 is outside the validity of WMM-2025 "
                                     "(2025 to 2030)"))
      << csv.out;
  // With --cof the model is named by its header, and has no --model key.
  const json cof = JsonOf(RunCli({"--cof", test::kModelsDir + "/WMM2025.COF", "--format", "json",
                                  "poles", "--date", "2026-01-01"}));
  EXPECT_EQ(cof["model"]["name"], "WMM-2025");
  EXPECT_TRUE(cof["model"]["key"].is_null());
}

// Status 1 is for a line that is well formed but whose dates cannot be served, status 2 for a line
// that is itself wrong.
TEST(PolesCommandTest, refuses_dates_without_a_model) {
  // The last day before the models begin, which pins the limit to the day.
  const auto before = RunCli({"poles", "--date", "1899-12-31"});
  EXPECT_EQ(before.status, 1);
  EXPECT_NE(before.err.find("no model applies before 1900"), std::string::npos) << before.err;
  const auto reversed = RunCli({"poles", "--from", "2020-01-01", "--to", "2010-01-01"});
  EXPECT_EQ(reversed.status, 1);
  EXPECT_NE(reversed.err.find("is before the start date"), std::string::npos);
  // Three usage errors: a step without a range, a model name that is not accepted, and a single
  // date given together with a range.
  EXPECT_EQ(RunCli({"poles", "--step", "1y"}).status, 2);
  EXPECT_EQ(RunCli({"poles", "--model", "IGRF13"}).status, 2);
  EXPECT_EQ(RunCli({"poles", "--date", "2020-01-01", "--from", "2020-01-01", "--to", "2021-01-01"})
                .status,
            2);
}

TEST(BearingCommandTest, carries_a_bearing_forward_and_back) {
  // The two dates fall under different models, so the result has to name both and combine a
  // declination from each.
  const json forward =
      JsonOf(RunCli({"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "N 45 E", "--date",
                     "1950-06-01", "--to-date", "2025-06-01", "--format", "json"}));
  EXPECT_EQ(forward["model_then"]["key"], "IGRF14");
  EXPECT_EQ(forward["model_now"]["name"], "WMM-2025");
  EXPECT_EQ(forward["model_now"]["key"], "WMM2025");
  const double then = forward["declination_then"], now = forward["declination_now"];
  // The declination of the first date turns magnetic into true, and that of the second turns true
  // back into magnetic. With declinations of 12 and 8, for example, 45 becomes 57 true and then 49
  // magnetic.
  EXPECT_DOUBLE_EQ(forward["true_bearing"].get<double>(), 45 + then);
  EXPECT_DOUBLE_EQ(forward["magnetic_bearing"].get<double>(), 45 + then - now);
  // IGRF14 gives no uncertainty for the first date. The carried bearing depends on that
  // declination, so its uncertainty is null too, even though the second date has one.
  EXPECT_TRUE(forward["declination_then_uncertainty"].is_null());
  EXPECT_TRUE(forward["magnetic_bearing_uncertainty"].is_null());
  EXPECT_GT(forward["declination_now_uncertainty"].get<double>(), 0.26);

  // The bearing of today taken back to 1950 is the one the survey took.
  const json back = JsonOf(RunCli({"bearing", "--lat", "40", "--lon", "-105", "--magnetic",
                                   Shortest(forward["magnetic_bearing"].get<double>()), "--date",
                                   "2025-06-01", "--to-date", "1950-06-01", "--format", "json"}));
  // The way back undoes the same addition and subtraction, so only floating-point rounding may
  // remain. That needs the bearing to be passed on with its full precision, not as rounded for
  // display.
  EXPECT_NEAR(back["magnetic_bearing"].get<double>(), 45, 1e-12);
  EXPECT_NEAR(back["true_bearing"].get<double>(), forward["true_bearing"].get<double>(), 1e-12);
}

// S45W is 45 degrees from south towards west, that is 180 + 45 = 225, the value expected in both
// the CSV and the text.
TEST(BearingCommandTest, gives_uncertainties_where_both_models_have_them) {
  const auto csv =
      RunCli({"bearing", "--lat", "-33.9", "--lon", "18.4", "--magnetic", "S45W", "--decimal-year",
              "2021.5", "--to-decimal-year", "2026", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("magnetic_bearing_uncertainty,magnetic_bearing_uncertainty_basis,"
                         "warnings\n"),
            std::string::npos);
  // The model field is quoted because of the comma before the version, which comes from the build
  // so that a new release does not break the test.
  EXPECT_NE(csv.out.find(",\"WMM-2020 (epoch 2020, Kelvor " KELVOR_VERSION ")\",225,"),
            std::string::npos)
      << csv.out;
  const auto text = RunCli({"bearing", "--lat", "-33.9", "--lon", "18.4", "--magnetic", "S45W",
                            "--decimal-year", "2021.5", "--to-decimal-year", "2026"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Magnetic bearing 225.0000\u00b0 (S 45\u00b000.0' W)"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("True bearing"), std::string::npos);
  EXPECT_NE(text.out.find("\u00b1 0."), std::string::npos);
}

// Within one model its error at a place is common to both dates and cancels in the change:
// what is left grows with the interval, zero for none. Two models' errors are independent.
TEST(BearingCommandTest, counts_one_models_error_once_and_two_models_as_independent) {
  // Longitude and bearing stay fixed, so the cases differ only in latitude and dates.
  const auto carry = [](const char* lat, const char* then, const char* now) {
    return JsonOf(RunCli({"bearing", "--lat", lat, "--lon", "0", "--magnetic", "45",
                          "--decimal-year", then, "--to-decimal-year", now, "--format", "json"}));
  };
  struct Case {
    const char* lat;
    const char* then;
    const char* now;
    double years;  // 0 for two models
  };
  for (const Case& c :
       {Case{"45", "2026", "2026", 0.0}, Case{"45", "2025.5", "2029.5", 4.0},
        Case{"85.4", "2026", "2026", 0.0}, Case{"-33.9", "2026", "2027.25", 1.25}}) {
    SCOPED_TRACE(std::string(c.lat) + " " + c.then + " " + c.now);
    const json a = carry(c.lat, c.then, c.now);
    const double then = a["declination_then_uncertainty"], now = a["declination_now_uncertainty"];
    // Only the first date's declination enters the true bearing, so it takes over that uncertainty
    // unchanged.
    EXPECT_EQ(a["true_bearing_uncertainty"], then);
    // The larger of the two uncertainties is scaled by the interval over 5 years. An interval of 4
    // years leaves 0.8 of it, 1.25 years leave 0.25, and equal dates leave nothing.
    EXPECT_NEAR(a["magnetic_bearing_uncertainty"].get<double>(), std::max(then, now) * c.years / 5,
                1e-12);
    EXPECT_EQ(a["magnetic_bearing_uncertainty_basis"].get<std::string>().rfind("one model:", 0),
              0u);
  }
  // 2022 and 2026 lie on either side of the change from WMM2020 to WMM2025, so nothing cancels and
  // the errors add as the root of the sum of squares: 0.3 and 0.4 would give 0.5.
  const json two = carry("45", "2022", "2026");
  EXPECT_EQ(two["model_then"]["key"], "WMM2020");
  EXPECT_EQ(two["model_now"]["key"], "WMM2025");
  EXPECT_NEAR(two["magnetic_bearing_uncertainty"].get<double>(),
              std::hypot(two["declination_then_uncertainty"].get<double>(),
                         two["declination_now_uncertainty"].get<double>()),
              1e-12);
  EXPECT_EQ(two["magnetic_bearing_uncertainty_basis"],
            "two models: their errors taken as independent");
  // The text says which assumption was made.
  const auto text = RunCli({"bearing", "--lat", "45", "--lon", "0", "--magnetic", "45",
                            "--decimal-year", "2026", "--to-decimal-year", "2026"});
  // With equal dates the bearing comes back unchanged, and its zero uncertainty is still printed
  // instead of being left out.
  EXPECT_NE(text.out.find("  Magnetic on decimal year 2026   45.0000\u00b0   N 45\u00b000.0' E   "
                          "\u00b1 0.00\u00b0\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("model: its error at the place is common to both dates and cancels"),
            std::string::npos)
      << text.out;
}

// bearing computes the declination as field does: above mean sea level by default, or the height
// and reference given, and gets field's numbers to the last bit.
TEST(BearingCommandTest, gives_fields_declination_at_the_same_height) {
  struct Case {
    std::vector<std::string> height;
  };
  for (const Case& c : {Case{{}}, Case{{"--height", "1650"}},
                        Case{{"--height", "1650", "--height-ref", "ellipsoid"}}}) {
    SCOPED_TRACE(c.height.empty() ? "default" : c.height[1]);
    std::vector<std::string> bearing = {"--format",   "json",      "bearing",    "--lat", "40",
                                        "--lon",      "-105",      "--magnetic", "45",    "--date",
                                        "1925-05-01", "--to-date", "2026-03-01"};
    std::vector<std::string> then = {"--format", "json", "field",  "--lat",     "40",
                                     "--lon",    "-105", "--date", "1925-05-01"};
    // The date has to be the last argument of the copied line, since back() replaces it. The
    // height options are therefore appended only afterwards, to all three lines alike.
    std::vector<std::string> now = then;
    now.back() = "2026-03-01";
    for (auto* args : {&bearing, &then, &now})
      args->insert(args->end(), c.height.begin(), c.height.end());
    const json b = JsonOf(RunCli(bearing));
    const json t = JsonOf(RunCli(then)), n = JsonOf(RunCli(now));
    // Exact comparison is meant here: both commands must take the same path through the library,
    // and a tolerance would hide a different height or reference.
    EXPECT_EQ(b["declination_then"], t["declination"]);
    EXPECT_EQ(b["declination_now"], n["declination"]);
    EXPECT_EQ(b["declination_now_uncertainty"], n["declination_uncertainty"]);
    EXPECT_EQ(b["decimal_year_then"], t["decimal_year"]);
    EXPECT_EQ(b["height"], t["height"]);
    EXPECT_EQ(b["height_ref"], t["height_ref"]);
    // The expected sum passes through the library's NormalizeBearing as well, so that it can be
    // compared exactly.
    EXPECT_EQ(b["true_bearing"], NormalizeBearing(45 + t["declination"].get<double>()));
  }
  // The library issue's case: 14.47258 at sea level, not the ellipsoid's 14.47254.
  const json sea =
      JsonOf(RunCli({"--format", "json", "bearing", "--lat", "40", "--lon", "-105", "--magnetic",
                     "45", "--date", "1925-05-01", "--to-date", "2026-03-01"}));
  // 45 + 14.47258 = 59.47258. The tolerance is half of the last digit given; the ellipsoid's value
  // would be 0.00004 away, eight times as much, and would fail.
  EXPECT_NEAR(sea["true_bearing"].get<double>(), 59.47258, 5e-6);
  EXPECT_EQ(RunCli({"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "45", "--date",
                    "1925-05-01", "--height-ref", "geoid"})
                .status,
            2);
}

// As for poles, a date before the models gives status 1, while a faulty command line gives 2.
TEST(BearingCommandTest, refuses_old_dates_and_bad_input) {
  const auto deed = RunCli(
      {"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "N45E", "--date", "1890-01-01"});
  EXPECT_EQ(deed.status, 1);
  EXPECT_NE(deed.err.find("no model applies before 1900"), std::string::npos) << deed.err;
  // A quadrant bearing counts from north or south towards east or west, so its angle cannot exceed
  // 90. The date is valid, which leaves the bearing as the only cause.
  const auto quadrant = RunCli(
      {"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "N95E", "--date", "1990-01-01"});
  EXPECT_EQ(quadrant.status, 2);
  EXPECT_NE(quadrant.err.find("must be 0 to 90"), std::string::npos);
  // Without a date for the survey there is no declination to apply, and the command refuses the
  // line instead of assuming one.
  EXPECT_EQ(RunCli({"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "10"}).status, 2);
  // --model and --cof both choose the model, so giving them together is a usage error.
  EXPECT_EQ(RunCli({"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "10", "--date",
                    "2020-01-01", "--model", "WMM2020", "--cof", "x.COF"})
                .status,
            2);
}

}  // namespace
}  // namespace kelvor::cli
