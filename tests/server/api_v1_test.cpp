// Kelvor's API gives kelvor-cli's bytes for the same request, and refuses bad input with 400 and
// the library's code.
#include <nlohmann/json.hpp>

#include "server_support.h"

namespace kelvor::server::testing {
namespace {

using nlohmann::json;

// One server answers every test of the suite, started once before the first test and with default
// options. That works because the tests only send GET requests and keep nothing between them, so
// they can run in any order or alone.
class ApiV1 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new RunningServer(); }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  static httplib::Result Get(const std::string& target) { return s_server->Client().Get(target); }
  static RunningServer* s_server;
};
RunningServer* ApiV1::s_server = nullptr;

struct SameBytesCase {
  std::string target;
  std::vector<std::string> cli;
  bool lines_as_array = false;  // the CLI writes JSON Lines, the server one array of them
};

// Bodies are compared as text, not as parsed JSON, so key order, number formatting and white space
// have to agree as well. Every case that depends on time names its dates, so the requests mean the
// same on any day; geoid takes none.
TEST_F(ApiV1, answers_with_the_bytes_of_kelvor_cli_for_the_same_request) {
  const std::vector<SameBytesCase> cases = {
      {"/api/v1/field?lat=39.9&lon=116.3&date=2026-06-01",
       {"field", "--lat", "39.9", "--lon", "116.3", "--date", "2026-06-01"}},
      // DMS with hemisphere letters, percent-encoded; an ellipsoidal height.
      {"/api/v1/field?lat=33%C2%B054'S&lon=18%2024%20E&date=2025-06-01&height=1500&height_ref="
       "ellipsoid",
       {"field", "--lat", "33°54'S", "--lon", "18 24 E", "--date", "2025-06-01", "--height", "1500",
        "--height-ref", "ellipsoid"}},
      // A decimal year; IGRF (no uncertainty: nulls).
      {"/api/v1/field?lat=-45&lon=300&decimal_year=1955.5&model=IGRF14",
       {"field", "--lat", "-45", "--lon", "300", "--decimal-year", "1955.5", "--model", "IGRF14"}},
      // Outside the named model's validity: computed, with its warning and no uncertainty.
      {"/api/v1/field?lat=10&lon=10&date=2031-01-01&model=WMM2025",
       {"field", "--lat", "10", "--lon", "10", "--date", "2031-01-01", "--model", "WMM2025"}},
      {"/api/v1/field?lat=10&lon=10&date=2041-01-01",
       {"field", "--lat", "10", "--lon", "10", "--date", "2041-01-01"}},
      // Beside the north dip pole: the blackout zone's nulls and warning.
      {"/api/v1/field?lat=85.36&lon=133.1&date=2026-12-16",
       {"field", "--lat", "85.36", "--lon", "133.1", "--date", "2026-12-16"}},
      {"/api/v1/series?lat=51.48&lon=0&from=1900-01-01&to=2020-01-01&step=10y",
       {"series", "--lat", "51.48", "--lon", "0", "--from", "1900-01-01", "--to", "2020-01-01",
        "--step", "10y"},
       true},
      {"/api/v1/series?lat=51.48&lon=0&from=2024-01-31&to=2024-06-30&step=1m&height=100",
       {"series", "--lat", "51.48", "--lon", "0", "--from", "2024-01-31", "--to", "2024-06-30",
        "--step", "1m", "--height", "100"},
       true},
      {"/api/v1/grid?region=73/76/52/54&step=0.5&date=2026-01-01&element=declination,"
       "inclination_rate,declination_uncertainty",
       {"grid", "--region", "73/76/52/54", "--step", "0.5", "--date", "2026-01-01", "--element",
        "declination,inclination_rate,declination_uncertainty", "--format", "json"},
       true},
      {"/api/v1/grid?region=-127.7/-126.5/40/40.4&step=0.1&decimal_year=2027.25&format=csv&"
       "height=3000&height_ref=ellipsoid",
       {"grid", "--region", "-127.7/-126.5/40/40.4", "--step", "0.1", "--decimal-year", "2027.25",
        "--height", "3000", "--height-ref", "ellipsoid"}},
      {"/api/v1/"
       "bearing?lat=40.0150&lon=-105.2705&magnetic=N%2045%20E&from=1950-06-01&to=2026-12-16",
       {"bearing", "--lat", "40.0150", "--lon", "-105.2705", "--magnetic", "N 45 E", "--date",
        "1950-06-01", "--to-date", "2026-12-16"}},
      {"/api/v1/bearing?lat=40&lon=-105&magnetic=45&from=2025-06-01&to=2028-12-16",
       {"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "45", "--date", "2025-06-01",
        "--to-date", "2028-12-16"}},
      {"/api/v1/bearing?lat=40&lon=-105&magnetic=10&from=2018-06-01&to=2026-12-16",
       {"bearing", "--lat", "40", "--lon", "-105", "--magnetic", "10", "--date", "2018-06-01",
        "--to-date", "2026-12-16"}},
      {"/api/v1/poles?date=2026-12-16", {"poles", "--date", "2026-12-16"}},
      {"/api/v1/poles?date=1905-03-01&model=IGRF14",
       {"poles", "--date", "1905-03-01", "--model", "IGRF14"}},
      {"/api/v1/geoid?lat=39.9&lon=116.3", {"geoid", "--lat", "39.9", "--lon", "116.3"}},
  };
  for (const SameBytesCase& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::string> args = c.cli;
    // The CLI is asked for JSON by name, with two exceptions. The JSON grid already has --format
    // json behind its subcommand. The CSV grid's arguments name no format, so the CLI's own
    // default for grid has to match the server's CSV.
    if (std::find(args.begin(), args.end(), "--format") == args.end() &&
        c.target.find("format=csv") == std::string::npos) {
      // The option goes in front of the subcommand: poles --date 2026-12-16 becomes --format json
      // poles --date 2026-12-16.
      args.insert(args.begin(), {"--format", "json"});
    }
    // For series and JSON grids the CLI prints one object per line. AsArray turns these into the
    // single array the server sends, so the comparison stays one of plain strings.
    const std::string expected = c.lines_as_array ? AsArray(RunCli(args)) : RunCli(args);
    // Guards the comparison itself, since two empty outputs would compare equal. The minimum
    // length also rules out a bare [] from a run that gave no lines.
    ASSERT_GT(expected.size(), 10u);
    const auto r = Get(c.target);
    // The result is false when no response came at all, and must not be dereferenced then. An
    // ASSERT leaves the whole test, not just this round, so the cases after a failed one are not
    // run.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, expected);
    EXPECT_EQ(r->get_header_value("Content-Type"),
              c.target.find("format=csv") != std::string::npos ? "text/csv" : "application/json");
  }
}

// Compares parsed values key by key, where the test above compares bytes: the two documents may
// differ in key order or hold further keys, but these names must be the same on both sides.
TEST_F(ApiV1, utm_carries_kelvor_cli_utm_keys_and_values) {
  const json cli =
      json::parse(RunCli({"--format", "json", "utm", "--lat", "-33.9", "--lon", "18.4"}));
  const auto r = Get("/api/v1/utm?lat=-33.9&lon=18.4");
  ASSERT_TRUE(r);
  const json server = json::parse(r->body);
  // at() throws on a missing key, which the framework reports as a failure, so a key absent from
  // both sides cannot pass as two equal nulls.
  for (const char* key : {"latitude", "longitude", "zone", "hemisphere", "central_meridian",
                          "convergence", "utm_easting", "utm_northing", "utm_point_scale"})
    EXPECT_EQ(server.at(key), cli.at(key)) << key;
}

// The expected entries are read from the catalogue at run time, not written out here. Entries are
// paired by index, so the server must keep the catalogue's order.
TEST_F(ApiV1, models_list_the_catalogue) {
  const auto r = Get("/api/v1/models");
  ASSERT_TRUE(r);
  const json body = json::parse(r->body);
  const auto models = TestCatalogue()->Models();
  // Has to stop the test on a mismatch: the loop indexes the JSON array by the catalogue's size,
  // and reading a const json array past its end is undefined.
  ASSERT_EQ(body["models"].size(), models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    EXPECT_EQ(body["models"][i]["key"], models[i].key);
    EXPECT_EQ(body["models"][i]["valid_until"], models[i].valid_until_year);
    EXPECT_EQ(body["models"][i]["uncertainty"], models[i].has_uncertainty);
  }
}

// Holds three things together for each endpoint name: a path in the OpenAPI document, a mention on
// the HTML page and a route that answers. The names are listed by hand, so a new endpoint is
// checked only once it is added to the loop.
TEST_F(ApiV1, open_api_document_describes_every_endpoint_and_the_page_lists_them) {
  const auto doc = Get("/api/v1/openapi.json");
  ASSERT_TRUE(doc);
  const json openapi = json::parse(doc->body);
  EXPECT_EQ(openapi["openapi"].get<std::string>().substr(0, 2), "3.");
  const auto page = Get("/api/v1/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  for (const char* endpoint :
       {"field", "series", "grid", "bearing", "poles", "geoid", "utm", "models"}) {
    const std::string path = std::string("/api/v1/") + endpoint;
    EXPECT_TRUE(openapi["paths"].contains(path)) << path;
    EXPECT_NE(page->body.find("GET " + path), std::string::npos) << path;
    // Every documented endpoint answers (a 400 for missing parameters is an answer, a 404 not).
    const auto r = Get(path);
    ASSERT_TRUE(r);
    EXPECT_NE(r->status, 404) << path;
  }
}

struct RefusalCase {
  std::string target;
  int status;
  std::string code;
  std::string in_message;
};

// In these cases usage stands for parameters that are missing, repeated or unreadable (lat=abc),
// and also for a step of 0 or a magnetic bearing of 400; out_of_range for readable values beyond a
// limit (lat=95); invalid_argument for well-formed ones that cannot be met, such as 2025-02-29 or
// a series ending before it starts. Two cases are far above the size their message names: the
// globe at step 0.1 has 3601 x 1801 = 6,485,401 nodes against 1000000, and daily steps from 1900
// to 2020 give 43,830 dates against 10000.
TEST_F(ApiV1, refuses_bad_input_with_a_reason_and_the_librarys_code) {
  const std::vector<RefusalCase> cases = {
      {"/api/v1/field?lon=116.3", 400, "usage", "lat is missing"},
      {"/api/v1/field?lat=abc&lon=116.3", 400, "usage", "\"abc\""},
      {"/api/v1/field?lat=95&lon=116.3", 400, "out_of_range", "latitude 95 is outside"},
      {"/api/v1/field?lat=10&lon=400", 400, "out_of_range", "longitude 400"},
      {"/api/v1/field?lat=nan&lon=1", 400, "usage", "nan"},
      {"/api/v1/field?lat=1e400&lon=1", 400, "usage", ""},
      {"/api/v1/field?lat=1&lat=2&lon=3", 400, "usage", "given 2 times"},
      {"/api/v1/field?lat=%ZZ&lon=3", 400, "usage", ""},
      {"/api/v1/field?lat=1&lon=2&height=1e300", 400, "out_of_range", "height"},
      {"/api/v1/field?lat=1&lon=2&height=inf", 400, "usage", "height"},
      {"/api/v1/field?lat=1&lon=2&height_ref=sea", 400, "usage", "height_ref"},
      {"/api/v1/field?lat=1&lon=2&date=1899-12-31", 400, "out_of_range", "1900"},
      {"/api/v1/field?lat=1&lon=2&date=2025-02-29", 400, "invalid_argument", "does not exist"},
      {"/api/v1/field?lat=1&lon=2&date=tomorrow", 400, "usage", "date"},
      {"/api/v1/field?lat=1&lon=2&date=2025-01-01&decimal_year=2025", 400, "usage", "not both"},
      {"/api/v1/field?lat=1&lon=2&decimal_year=20000", 400, "out_of_range", ""},
      {"/api/v1/field?lat=1&lon=2&model=WMM1990", 400, "invalid_argument", "unknown model"},
      {"/api/v1/series?lat=1&lon=2&from=1900-01-01&to=2020-01-01&step=1d", 400, "out_of_range",
       "10000"},
      {"/api/v1/series?lat=1&lon=2&from=2020-01-01&to=2019-01-01", 400, "invalid_argument",
       "before"},
      {"/api/v1/series?lat=1&lon=2&from=2020-01-01&to=2021-01-01&step=0y", 400, "usage", "step"},
      {"/api/v1/series?lat=1&lon=2&from=2020-01-01&to=2021-01-01&step=-1y", 400, "usage", "step"},
      {"/api/v1/series?lat=1&lon=2&from=1890-01-01&to=1910-01-01", 400, "out_of_range",
       "1890-01-01"},
      {"/api/v1/grid?region=-180/180/-90/90&step=0.1", 400, "out_of_range", "1000000"},
      {"/api/v1/grid?region=-180/180/-90/90&step=0", 400, "usage", "step"},
      {"/api/v1/grid?region=0/1/0&step=1", 400, "usage", "region"},
      {"/api/v1/grid?region=0/10/0/10&step=1&element=colour", 400, "usage", "colour"},
      {"/api/v1/grid?region=0/10/0/10&step=1&element=geoid_height", 400, "usage", ""},
      {"/api/v1/grid?region=0/10/0/10&step=1&format=tiff", 400, "usage", "format"},
      {"/api/v1/grid?region=0/10/0/10&step=1&element=declination_uncertainty&model=IGRF14", 400,
       "invalid_argument", "uncertainty"},
      {"/api/v1/bearing?lat=1&lon=2&magnetic=400&from=2020-01-01", 400, "usage", "magnetic"},
      {"/api/v1/bearing?lat=1&lon=2&magnetic=10", 400, "usage", "from"},
      {"/api/v1/utm?lat=85&lon=2", 400, "out_of_range", ""},
      {"/api/v1/poles?date=1800-01-01", 400, "out_of_range", ""},
      {"/api/v1/nothing", 404, "not_found", "/api/v1/nothing"},
      // Bytes that are no UTF-8, quoted in the message: still a JSON answer.
      {"/api/v1/se%FF%FFries", 404, "not_found", "/api/v1/se??ries"},
      {"/api/v1/field?lat=%FF%FE&lon=1", 400, "usage", "lat"},
      {"/api/v1/grid?region=0/10/0/10&step=1&element=%E2%82", 400, "usage", "\"??\""},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = Get(c.target);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, c.status) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    // Parsing is a check of its own: the parser rejects invalid UTF-8, so the cases with bytes
    // such as %FF%FF pass only if the message quotes them replaced, here with one ? for each byte.
    const json body = json::parse(r->body);
    EXPECT_EQ(body["error"]["code"], c.code);
    const std::string message = body["error"]["message"];
    EXPECT_NE(message.find(c.in_message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

// One of the extra parameters has a value that decodes to a NUL byte. It must neither trigger the
// refusals that a bad lat or date gets nor change a byte of the answer.
TEST_F(ApiV1, ignores_unknown_parameters) {
  const auto plain = Get("/api/v1/field?lat=10&lon=20&date=2026-01-01");
  const auto extra = Get("/api/v1/field?lat=10&lon=20&date=2026-01-01&browserRequest=true&x=%00");
  ASSERT_TRUE(plain && extra);
  EXPECT_EQ(extra->status, 200);
  EXPECT_EQ(extra->body, plain->body);
}

// Neither side is given a date, so each picks today for itself. The expected text comes from the
// CLI at run time because it changes with the day.
TEST_F(ApiV1, default_date_is_today_as_kelvor_cli_sees_it) {
  const auto r = Get("/api/v1/field?lat=10&lon=20");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, RunCli({"--format", "json", "field", "--lat", "10", "--lon", "20"}));
}

}  // namespace
}  // namespace kelvor::server::testing
