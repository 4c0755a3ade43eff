// End-to-end runs of `series` and of what every field result now carries: rows equal to field's
// results across a change of model (said once on standard error), the refusals, the plot; the
// one-sigma uncertainty against the published formula, and the geomagnetic coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli_test_support.h"
#include "core/library.h"
#include "geomag/poles.h"
#include "map/gmt_session.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

using nlohmann::json;
using test::Lines;
using test::ReadFile;
using test::RunCli;
using test::TempDir;

std::vector<json> JsonLines(const test::RunResult& run) {
  std::vector<json> rows;
  for (const auto& line : Lines(run.out)) rows.push_back(json::parse(line));
  return rows;
}

TEST(SeriesCommand, gives_fields_result_for_every_date_across_a_change_of_model) {
  const auto run =
      RunCli({"--format", "json", "series", "--lat", "51.4779", "--lon", "-0.0015", "--height",
              "120", "--from", "2009-01-01", "--to", "2011-01-01", "--step", "6m"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "kelvor-cli: note: the model changes along the series: IGRF14 until 2009-07-01, "
            "WMM-2010 from 2010-01-01\n");
  const std::vector<json> rows = JsonLines(run);
  const char* const kDates[] = {"2009-01-01", "2009-07-01", "2010-01-01", "2010-07-01",
                                "2011-01-01"};
  ASSERT_EQ(rows.size(), std::size(kDates));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kDates[i]);
    EXPECT_EQ(rows[i]["model"]["name"], i < 2 ? "IGRF14" : "WMM-2010");
    // The same keys and numbers as field gives for that date, to the last digit.
    const auto field = RunCli({"--format", "json", "field", "--lat", "51.4779", "--lon", "-0.0015",
                               "--height", "120", "--date", kDates[i]});
    ASSERT_EQ(field.status, 0) << field.err;
    EXPECT_EQ(rows[i], json::parse(field.out));
  }
  // CSV: field's header, one row per date.
  const auto csv = RunCli({"--format", "csv", "series", "--lat", "10", "--lon", "20", "--from",
                           "1900-01-01", "--to", "1900-03-01", "--step", "30d"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto lines = Lines(csv.out);
  ASSERT_EQ(lines.size(), 3u);  // the header, 1900-01-01 and 1900-01-31
  EXPECT_TRUE(lines[0].starts_with("latitude,longitude,height,height_ref,decimal_year,"))
      << lines[0];
  EXPECT_EQ(csv.err, "");
}

TEST(SeriesCommand, refuses_what_it_cannot_compute_naming_the_date) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
  };
  const Case kCases[] = {
      {{"series", "--lat", "1", "--lon", "2", "--from", "1899-06-01", "--to", "1901-01-01"},
       1,
       "kelvor-cli: error: no model applies before 1900: decimal year 1899.414 is before IGRF14 "
       "(1900 to 2030), the earliest model (1899-06-01)"},
      {{"series", "--lat", "1", "--lon", "2", "--from", "2001-01-01"}, 2, "kelvor-cli: error: "},
      {{"series", "--lat", "1", "--lon", "2", "--from", "2001-01-01", "--to", "2002-01-01",
        "--step", "3w"},
       2,
       "kelvor-cli: error: --step: "},
      {{"series", "--lat", "1", "--lon", "2", "--from", "2001-01-01", "--to", "2002-01-01",
        "--plot", "x.svg"},
       2,
       "kelvor-cli: error: --plot: the plot file \"x.svg\" must end in .png or .pdf"},
      {{"series", "--lat", "1", "--lon", "2", "--from", "2003-01-01", "--to", "2002-01-01"},
       1,
       "kelvor-cli: error: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    const auto run = RunCli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
  }
}

TEST(SeriesCommand, draws_the_element_against_time) {
  if (!MapSupported()) GTEST_SKIP() << "this build has no GMT";
  TempDir dir;
  const std::string png = dir / "d.png", pdf = dir / "i.pdf";
  const auto run = RunCli({"series", "--lat", "-33.9", "--lon", "18.4", "--from", "2005-01-01",
                           "--to", "2026-01-01", "--step", "6m", "--plot", png});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(ReadFile(png).starts_with("\x89PNG\r\n"));
  const auto inclination =
      RunCli({"series", "--lat", "-33.9", "--lon", "18.4", "--from", "1950-01-01", "--to",
              "1960-01-01", "--element", "inclination", "--plot", pdf});
  ASSERT_EQ(inclination.status, 0) << inclination.err;
  EXPECT_TRUE(ReadFile(pdf).starts_with("%PDF-"));
  // A refused series leaves no file behind.
  const auto refused = RunCli({"series", "--lat", "1", "--lon", "2", "--from", "1899-01-01", "--to",
                               "1901-01-01", "--plot", dir / "no.png"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"d.png", "i.pdf"}));
}

// The WMM's published error model: declination sqrt(0.26^2 + (5417 / H)^2) degrees for WMM2025,
// the other elements constant; IGRF has none (JSON null, an empty CSV cell, words in the text).
TEST(FieldUncertainty, follows_the_published_error_model_and_is_absent_where_there_is_none) {
  {  // H 10663 nT
    const auto run = RunCli({"--format", "json", "field", "--lat", "-33.9", "--lon", "137",
                             "--decimal-year", "2025.5"});
    const json got = json::parse(run.out);
    const double h = got["horizontal_intensity"].get<double>();
    EXPECT_NEAR(got["declination_uncertainty"].get<double>(), std::hypot(0.26, 5417 / h), 1e-12);
    EXPECT_EQ(got["inclination_uncertainty"], 0.20);
    EXPECT_EQ(got["total_intensity_uncertainty"], 138);
    EXPECT_EQ(got["horizontal_intensity_uncertainty"], 133);
    EXPECT_EQ(got["north_uncertainty"], 137);
    EXPECT_EQ(got["east_uncertainty"], 89);
    EXPECT_EQ(got["down_uncertainty"], 141);
  }
  const auto wmm2020 = RunCli({"--format", "json", "field", "--lat", "10", "--lon", "20",
                               "--decimal-year", "2022", "--model", "WMM2020"});
  const json w = json::parse(wmm2020.out);
  EXPECT_NEAR(w["declination_uncertainty"].get<double>(),
              std::hypot(0.26, 5625 / w["horizontal_intensity"].get<double>()), 1e-12);
  EXPECT_EQ(w["north_uncertainty"], 131);

  const auto igrf =
      RunCli({"--format", "json", "field", "--lat", "10", "--lon", "20", "--decimal-year", "1950"});
  const json i = json::parse(igrf.out);
  EXPECT_EQ(i["model"]["name"], "IGRF14");
  EXPECT_TRUE(i["declination_uncertainty"].is_null());
  EXPECT_TRUE(i["down_uncertainty"].is_null());
  const auto csv =
      RunCli({"--format", "csv", "field", "--lat", "10", "--lon", "20", "--decimal-year", "1950"});
  EXPECT_TRUE(Lines(csv.out).at(1).ends_with(",,,,,,,")) << csv.out;

  const auto text = RunCli({"field", "--lat", "-33.9", "--lon", "18.4", "--date", "2025-06-01"});
  EXPECT_NE(text.out.find("Declination            D      -26.45°     ± 0.57°"), std::string::npos)
      << text.out;
  const auto old = RunCli({"field", "--lat", "-33.9", "--lon", "18.4", "--date", "1925-06-01"});
  EXPECT_NE(old.out.find("no published uncertainty for IGRF14"), std::string::npos) << old.out;
}

// Where H is below 2000 nT (a compass is useless) the declination's uncertainty and the yearly
// changes of D and GV are undefined, and outside a model's validity no uncertainty is claimed: the
// same in every command that reports them, null in JSON and empty in CSV, "—" in text.
TEST(FieldUncertainty, is_undefined_at_the_dip_pole_and_not_claimed_outside_validity) {
  const json pole = json::parse(RunCli({"--format", "json", "poles", "--date", "2025-01-01"}).out);
  const std::string lat = Shortest(pole["north_dip_pole"]["latitude"].get<double>());
  const std::string lon = Shortest(pole["north_dip_pole"]["longitude"].get<double>());
  const std::vector<std::string> at = {"--lat", lat, "--lon", lon, "--height-ref", "ellipsoid"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), at.begin(), at.end());
    return args;
  };
  TempDir dir;
  test::WriteFile(dir / "pole.csv", "lat,lon\n" + lat + "," + lon + "\n");
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
      {"field", with({"--format", "json", "field", "--date", "2025-01-01"})},
      {"series",
       with({"--format", "json", "series", "--from", "2025-01-01", "--to", "2025-01-01"})},
      {"batch",
       {"--format", "json", "batch", "--date", "2025-01-01", "--height-ref", "ellipsoid",
        dir / "pole.csv"}},
  };
  for (const auto& [name, args] : runs) {
    SCOPED_TRACE(name);
    const auto run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const json got = json::parse(Lines(run.out).at(0));
    EXPECT_LT(got["horizontal_intensity"].get<double>(), 10);
    EXPECT_TRUE(got["declination_uncertainty"].is_null()) << got["declination_uncertainty"];
    EXPECT_TRUE(got["declination_rate"].is_null()) << got["declination_rate"];
    EXPECT_TRUE(got["grid_variation_rate"].is_null()) << got["grid_variation_rate"];
    EXPECT_EQ(got["inclination_uncertainty"], 0.20);  // the others stay
    EXPECT_TRUE(got["inclination_rate"].is_number());
  }
  // A grid whose south-west node is the pole.
  const auto grid = RunCli(
      {"--format", "csv", "grid", "--region",
       lon + "/" + Shortest(std::stod(lon) + 1) + "/" + lat + "/" + Shortest(std::stod(lat) + 1),
       "--step", "1", "--date", "2025-01-01", "--height-ref", "ellipsoid", "--element",
       "declination_uncertainty,declination_rate,inclination_uncertainty"});
  ASSERT_EQ(grid.status, 0) << grid.err;
  EXPECT_NE(grid.out.find("\n" + lat + "," + lon + ",0,ellipsoid,2025,,,0.2,"), std::string::npos)
      << grid.out;
  const json bearing = json::parse(RunCli(with({"--format", "json", "bearing", "--magnetic", "45",
                                                "--date", "2025-01-01", "--to-date", "2025-06-01"}))
                                       .out);
  for (const char* key : {"declination_then_uncertainty", "true_bearing_uncertainty",
                          "declination_now_uncertainty", "magnetic_bearing_uncertainty"})
    EXPECT_TRUE(bearing[key].is_null()) << key;
  const auto text = RunCli(with({"field", "--date", "2025-01-01"}));
  EXPECT_NE(text.out.find("  Declination            D      -15.66\u00b0           \u2014          "
                          "     \u2014\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("nan"), std::string::npos) << text.out;

  // Outside the model's validity: no uncertainty at all, and the warning.
  const auto late =
      RunCli({"--format", "csv", "field", "--lat", "10", "--lon", "10", "--decimal-year", "9999"});
  ASSERT_EQ(late.status, 0) << late.err;
  EXPECT_TRUE(Lines(late.out).at(1).ends_with(",,,,,,,")) << late.out;
  EXPECT_NE(late.err.find("is outside the validity of WMM-2025"), std::string::npos) << late.err;
  const auto lateText = RunCli({"field", "--lat", "10", "--lon", "10", "--decimal-year", "9999"});
  EXPECT_NE(lateText.out.find("none claimed: the date is outside the validity of WMM-2025"),
            std::string::npos)
      << lateText.out;
  EXPECT_EQ(lateText.out.find("\u00b1"), std::string::npos) << lateText.out;
  // A grid of one date outside the validity would have no value at all: refused.
  const auto lateGrid = RunCli({"--format", "csv", "grid", "--region", "0/2/0/2", "--step", "2",
                                "--element", "declination_uncertainty", "--decimal-year", "2031"});
  EXPECT_EQ(lateGrid.status, 1);
  EXPECT_EQ(lateGrid.out, "");
  EXPECT_NE(lateGrid.err.find("declination_uncertainty cannot be computed: decimal year 2031.000 "
                              "is outside the validity of WMM-2025 (2025 to 2030), where it "
                              "claims no uncertainty"),
            std::string::npos)
      << lateGrid.err;
}

// Text for people writes the numbers it was given without exponents.
TEST(FieldText, writes_coordinates_and_heights_in_plain_decimals) {
  const auto run = RunCli(
      {"field", "--lat", "5e-04", "--lon", "1e-07", "--height", "9e+05", "--decimal-year", "2026"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(0.0005, 0.0000001)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Height     900000 m above mean sea level"), std::string::npos) << run.out;
  const auto series = RunCli(
      {"series", "--lat", "5e-04", "--lon", "1e-07", "--from", "2026-01-01", "--to", "2026-01-01"});
  EXPECT_NE(series.out.find("(0.0005, 0.0000001), 0 m above mean sea level"), std::string::npos)
      << series.out;
  EXPECT_EQ((run.out + run.err + series.out + series.err).find("e-0"), std::string::npos);
}

// The centred dipole's coordinates: the geographic north pole lies at the geomagnetic pole's
// (geocentric) latitude on geomagnetic longitude 180; the pole's meridian crosses the equator at
// 90 - that latitude on longitude 0; the pole itself is at 90.
TEST(GeomagneticCoordinates, rotate_the_pole_to_the_axis) {
  const PolePosition pole{80.8, -72.6};
  const PolePosition north = GeomagneticCoordinates(pole, 90, 10, 0);
  EXPECT_NEAR(north.latitude, 80.8, 1e-9);
  EXPECT_NEAR(std::fabs(north.longitude), 180, 1e-9);
  const PolePosition equator = GeomagneticCoordinates(pole, 0, -72.6, 0);
  EXPECT_NEAR(equator.latitude, 90 - 80.8, 1e-9);
  EXPECT_NEAR(equator.longitude, 0, 1e-9);
  const PolePosition antipode = GeomagneticCoordinates(pole, 0, 107.4, 0);
  EXPECT_NEAR(antipode.latitude, -(90 - 80.8), 1e-9);
  // field gives them for its point and model: Greenwich in 2025 lies near 53.5 N, 84 E
  // geomagnetic.
  const auto run = RunCli({"--format", "json", "field", "--lat", "51.4779", "--lon", "-0.0015",
                           "--decimal-year", "2025"});
  const json got = json::parse(run.out);
  EXPECT_NEAR(got["geomagnetic_latitude"].get<double>(), 53.5, 0.5);
  EXPECT_NEAR(got["geomagnetic_longitude"].get<double>(), 84, 2);
}

}  // namespace
}  // namespace kelvor::cli
