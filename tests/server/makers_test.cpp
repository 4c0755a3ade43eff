// The model makers' calculator API and the other maker's web service: the requests their clients
// send, answered with libkelvor's numbers in the shapes those clients read.
#include <cmath>
#include <regex>

#include <nlohmann/json.hpp>

#include "kelvor/calendar.h"
#include "kelvor/field.h"
#include "server_support.h"

namespace kelvor::server::testing {
namespace {

using nlohmann::json;

constexpr const char* kCalculators = "/geomag-web/calculators/";

class MakersApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new RunningServer(); }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  static httplib::Result Get(const std::string& target) { return s_server->Client().Get(target); }
  static json GetJson(const std::string& target) {
    const auto r = Get(target);
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body);
  }
  static RunningServer* s_server;
};
RunningServer* MakersApi::s_server = nullptr;

geomag::FieldResult Expected(const geomag::Place& place, double year,
                             geomag::ModelChoice choice = geomag::ModelChoice::Automatic()) {
  return geomag::Calculator(TestCatalogue(), std::move(choice)).Compute(place, year);
}

geomag::Place Ellipsoid(double lat, double lon, double height_m = 0) {
  return {lat, lon, height_m, geomag::HeightReference::kEllipsoid};
}

TEST_F(MakersApi, declination_as_a_client_with_hemisphere_fields_and_a_key_asks_for_it) {
  const json body =
      GetJson(std::string(kCalculators) +
              "calculateDeclination?lat1=29.13&lat1Hemisphere=N&lon1=80.96&"
              "lon1Hemisphere=W&startYear=2026&startMonth=06&startDay=1&"
              "resultFormat=json&key=anything&magneticComponent=d&browserRequest=true");
  const double year = geomag::DecimalYearOf({2026, 6, 1});
  const geomag::FieldResult e = Expected(Ellipsoid(29.13, -80.96), year);
  ASSERT_EQ(body["result"].size(), 1u);
  const json& r = body["result"][0];
  EXPECT_EQ(r["date"].get<double>(), year);
  EXPECT_EQ(r["latitude"].get<double>(), 29.13);
  EXPECT_EQ(r["longitude"].get<double>(), -80.96);
  EXPECT_TRUE(r["elevation"].is_number_integer());
  EXPECT_EQ(r["declination"].get<double>(), e.values.declination_deg);
  // The makers' misspelled key, which their clients read, and the right one.
  EXPECT_EQ(r["declnation_sv"].get<double>(), e.values.declination_rate_deg_per_yr);
  EXPECT_EQ(r["declination_sv"].get<double>(), e.values.declination_rate_deg_per_yr);
  EXPECT_EQ(r["declination_uncertainty"].get<double>(), e.uncertainty->declination_deg);
  EXPECT_FALSE(r.contains("warning"));
  EXPECT_EQ(body["model"], "WMM-2025");
  EXPECT_EQ(body["units"]["declination_sv"], "degrees");
  EXPECT_EQ(body["units"]["elevation"], "km");
  EXPECT_TRUE(body["version"].is_string());
}

TEST_F(MakersApi, form_post_with_extra_fields_equals_the_get) {
  const std::string fields =
      "lat1=40+0+54&lon1=105+16+13.8&lon1Hemisphere=W&elevation=5280&elevationUnits=F&"
      "coordinateSystem=M&startYear=2027.0&resultFormat=json&ajax=true&grid=on";
  const auto get = Get(std::string(kCalculators) + "calculateIgrfwmm?" + fields);
  const auto post = s_server->Client().Post(std::string(kCalculators) + "calculateIgrfwmm", fields,
                                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(get && post);
  EXPECT_EQ(post->status, 200);
  EXPECT_EQ(post->body, get->body);
  // A mile above mean sea level, in km; DMS with blanks.
  const json r = json::parse(post->body)["result"][0];
  const geomag::Place place{40.015, -(105 + 16 / 60.0 + 13.8 / 3600), 1609.344,
                            geomag::HeightReference::kMeanSeaLevel};
  const geomag::FieldResult e = Expected(place, 2027.0);
  EXPECT_NEAR(r["longitude"].get<double>(), place.longitude_deg, 1e-12);
  EXPECT_NEAR(r["elevation"].get<double>(), 1.609344, 1e-12);
  const std::pair<const char*, double> values[] = {
      {"declination", e.values.declination_deg},
      {"inclination", e.values.inclination_deg},
      {"totalintensity", e.values.total_intensity_nT},
      {"horintensity", e.values.horizontal_intensity_nT},
      {"xcomponent", e.values.north_nT},
      {"ycomponent", e.values.east_nT},
      {"zcomponent", e.values.down_nT},
      {"declination_sv", e.values.declination_rate_deg_per_yr},
      {"totalintensity_sv", e.values.total_intensity_rate_nT_per_yr},
      {"zcomponent_sv", e.values.down_rate_nT_per_yr}};
  for (const auto& [key, value] : values) EXPECT_NEAR(r[key].get<double>(), value, 1e-9) << key;
  const json units = json::parse(post->body)["units"];
  EXPECT_EQ(units["totalintensity"], "nanoTesla (nT)");
  EXPECT_EQ(units["inclination_sv"], "degrees");
}

TEST_F(MakersApi, date_ranges_step_in_years_and_are_bounded) {
  const json body = GetJson(std::string(kCalculators) +
                            "calculateDeclination?lat1=60&lon1=40&startYear=2020&startMonth=1&"
                            "startDay=1&endYear=2029&endMonth=12&endDay=31&dateStepSize=2.5&"
                            "resultFormat=json");
  ASSERT_EQ(body["result"].size(), 4u);  // 2020, 2022.5, 2025, 2027.5
  EXPECT_EQ(body["result"][3]["date"].get<double>(), 2027.5);
  // Each date with its own model: WMM-2020 first.
  EXPECT_EQ(body["model"], "WMM-2020");
  EXPECT_EQ(body["result"][1]["declination"].get<double>(),
            Expected(Ellipsoid(60, 40), 2022.5).values.declination_deg);
  const auto many = Get(std::string(kCalculators) +
                        "calculateDeclination?lat1=60&lon1=40&startYear=1900&endYear=2030&"
                        "dateStepSize=0.001&model=IGRF&resultFormat=json");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->status, 400);
  EXPECT_NE(json::parse(many->body)["errors"].get<std::string>().find("10000"), std::string::npos);
}

TEST_F(MakersApi, grid_row_by_row_in_every_component_a_client_asks_for) {
  const double year = geomag::DecimalYearOf({2026, 3, 1});
  const std::pair<const char*, geomag::Quantity> components[] = {
      {"d", geomag::Quantity::kDeclination},
      {"i", geomag::Quantity::kInclination},
      {"f", geomag::Quantity::kTotalIntensity}};
  for (const auto& [letter, quantity] : components) {
    SCOPED_TRACE(letter);
    const json body = GetJson(std::string(kCalculators) +
                              "calculateIgrfgrid?lat1=-30&lat2=-30&lon1=-180&lon2=180&"
                              "latStepSize=10&lonStepSize=10&startYear=2026&startMonth=3&"
                              "startDay=1&resultFormat=json&magneticComponent=" +
                              letter);
    ASSERT_EQ(body["result"].size(), 37u);
    for (int i = 0; i < 37; i += 9) {
      const json& node = body["result"][i];
      const double lon = -180.0 + 10 * i;
      EXPECT_EQ(node["longitude"].get<double>(), lon);
      const geomag::FieldResult e = Expected(Ellipsoid(-30, lon), year);
      const std::string element = std::string(letter) == "d"   ? "declination"
                                  : std::string(letter) == "i" ? "inclination"
                                                               : "totalintensity";
      EXPECT_EQ(node[element].get<double>(), e.Value(quantity));
      EXPECT_TRUE(node.contains(element + "_uncertainty"));
    }
  }
}

TEST_F(MakersApi, grid_warns_in_the_caution_and_blackout_zones) {
  const json body = GetJson(std::string(kCalculators) +
                            "calculateIgrfgrid?lat1=86&lat2=60&lon1=133&lon2=133&latStepSize=26&"
                            "startYear=2026.9&resultFormat=json");
  ASSERT_EQ(body["result"].size(), 2u);
  EXPECT_NE(body["result"][0]["warning"].get<std::string>().find("blackout"), std::string::npos);
  EXPECT_FALSE(body["result"][1].contains("warning"));
  EXPECT_TRUE(body["result"][0]["declination_uncertainty"].is_null());
}

TEST_F(MakersApi, xml_has_one_element_per_value_with_units) {
  const auto r = Get(std::string(kCalculators) +
                     "calculateDeclination?lat1=60&lon1=40&startYear=2026.5&endYear=2027.5&"
                     "resultFormat=xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  const geomag::FieldResult e = Expected(Ellipsoid(60, 40), 2026.5);
  EXPECT_EQ(r->body.rfind("<?xml", 0), 0u);
  EXPECT_NE(r->body.find("<maggridresult>"), std::string::npos);
  EXPECT_NE(r->body.find("<model>WMM-2025</model>"), std::string::npos);
  const std::regex declination(R"(<declination units="degree">([^<]+)</declination>)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r->body, m, declination));
  EXPECT_EQ(std::stod(m[1]), e.values.declination_deg);
  const std::regex result("<result>");
  EXPECT_EQ(std::distance(std::sregex_iterator(r->body.begin(), r->body.end(), result),
                          std::sregex_iterator()),
            2);
}

TEST_F(MakersApi, csv_header_has_a_fixed_number_of_lines) {
  for (const char* range : {"startYear=2026.5", "startYear=2020.5&endYear=2029.5"}) {
    const auto d = Get(std::string(kCalculators) + "calculateDeclination?lat1=61.1&lon1=-101.1&" +
                       range + "&resultFormat=csv");
    const auto f = Get(std::string(kCalculators) + "calculateIgrfwmm?lat1=61.1&lon1=-101.1&" +
                       range + "&resultFormat=csv");
    ASSERT_TRUE(d && f);
    for (const auto& [body, header, fields] :
         {std::tuple{d->body, 8, 7}, std::tuple{f->body, 19, 18}}) {
      std::vector<std::string> lines;
      std::size_t begin = 0;
      while (begin < body.size()) {
        const std::size_t end = body.find('\n', begin);
        lines.push_back(body.substr(begin, end - begin));
        begin = end + 1;
      }
      int hashes = 0;
      while (hashes < static_cast<int>(lines.size()) && lines[hashes][0] == '#') ++hashes;
      EXPECT_EQ(hashes, header) << body;
      ASSERT_GT(lines.size(), static_cast<std::size_t>(hashes));
      EXPECT_EQ(std::count(lines[hashes].begin(), lines[hashes].end(), ','), fields - 1);
      EXPECT_EQ(std::stod(lines[hashes]),
                std::string(range).find("2020.5") != std::string::npos ? 2020.5 : 2026.5);
    }
  }
}

TEST_F(MakersApi, html_is_a_page_of_the_results) {
  const auto r =
      Get(std::string(kCalculators) + "calculateDeclination?lat1=60&lon1=40&startYear=2026");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r->body.find("<table>"), std::string::npos);
  EXPECT_NE(r->body.find("declination_uncertainty"), std::string::npos);
}

struct MakersRefusal {
  std::string query;
  std::string format;  // as asked
  std::string in_body;
};

TEST_F(MakersApi, refuses_bad_input_in400_in_the_asked_format) {
  const std::vector<MakersRefusal> cases = {
      {"lon1=40", "json", "lat1 is missing"},
      {"lat1=95&lon1=40", "xml", "<errors>latitude 95 is outside [-90, 90]</errors>"},
      {"lat1=abc&lon1=40", "csv", "# error: lat1"},
      {"lat1=10&lat1Hemisphere=Q&lon1=40", "json", "lat1Hemisphere"},
      {"lat1=10&lon1=40&startYear=1850&model=IGRF", "json", "1900"},
      {"lat1=10&lon1=40&startYear=2040", "json", "validity"},
      {"lat1=10&lon1=40&startYear=2026&startMonth=13", "json", "does not exist"},
      {"lat1=10&lon1=40&startYear=1e308", "json", "outside [1, 10000)"},
      {"lat1=10&lon1=40&startYear=nan", "json", "startYear"},
      {"lat1=10&lon1=40&dateStepSize=0", "json", "dateStepSize"},
      {"lat1=10&lon1=40&dateStepSize=-1", "json", "dateStepSize"},
      {"lat1=10&lon1=40&elevation=1e9", "json", "height"},
      {"lat1=10&lon1=40&elevationUnits=Y&elevation=1", "json", "elevationUnits"},
      {"lat1=10&lon1=40&model=WMM1990", "json", "model"},
      {"lat1=10&lon1=40&coordinateSystem=Q", "json", "coordinateSystem"},
      {"lat1=10&lat1=11&lon1=40", "json", "given 2 times"},
      {"lat1=%3Cb%3E&lon1=40", "xml", "&quot;&lt;b&gt;&quot;"},  // escaped, never markup
      {"lat1=%3Cb%3E&lon1=40", "html", "&quot;&lt;b&gt;&quot;"},
  };
  for (const MakersRefusal& c : cases) {
    SCOPED_TRACE(c.query);
    const auto r = Get(std::string(kCalculators) + "calculateDeclination?" + c.query +
                       "&resultFormat=" + c.format);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find(c.in_body), std::string::npos) << r->body;
    if (c.format == "json") {
      EXPECT_TRUE(json::parse(r->body).contains("errors"));
    }
  }
  const auto grid = Get(std::string(kCalculators) +
                        "calculateIgrfgrid?lat1=90&lat2=-90&lon1=-180&lon2=180&latStepSize=0.1&"
                        "lonStepSize=0.1&resultFormat=json");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->status, 400);
  EXPECT_NE(grid->body.find("1000000"), std::string::npos);
  for (const char* bad : {"lat1=10&lat2=20&lon1=0", "lat1=10&lon1=0&magneticComponent=q",
                          "lat1=10&lon1=0&latStepSize=0"}) {
    const auto r =
        Get(std::string(kCalculators) + "calculateIgrfgrid?" + bad + "&resultFormat=json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
}

TEST(MakersApiKeys, server_started_with_keys_requires_one_of_them) {
  ServiceOptions options;
  options.keys = {"first-key", "second-key"};
  RunningServer server(options);
  const std::string target = std::string(kCalculators) + "calculateDeclination?lat1=1&lon1=2";
  const std::pair<std::string, int> cases[] = {{"&resultFormat=json", 401},
                                               {"&resultFormat=xml&key=wrong", 401},
                                               {"&resultFormat=json&key=second-key", 200}};
  for (const auto& [query, status] : cases) {
    const auto r = server.Client().Get(target + query);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << query;
  }
  const auto xml = server.Client().Get(target + "&resultFormat=xml&key=wrong");
  EXPECT_NE(xml->body.find("<errors>the key is not valid</errors>"), std::string::npos);
  // Kelvor's own API asks for none.
  EXPECT_EQ(server.Client().Get("/api/v1/geoid?lat=1&lon=2")->status, 200);
}

TEST_F(MakersApi, web_service_answers_in_its_shape_with_arc_minutes_for_angles) {
  const json body = GetJson(
      "/web_service/GMModels/igrf/14/?latitude=40.137&longitude=-105.237&altitude=1.68&"
      "date=2026-09-06&format=json");
  const json& result = body["geomagnetic-field-model-result"];
  const geomag::FieldResult e =
      Expected(Ellipsoid(40.137, -105.237, 1680), geomag::DecimalYearOf({2026, 9, 6}),
               geomag::ModelChoice::Named("IGRF14"));
  EXPECT_EQ(result["model"], "igrf");
  EXPECT_EQ(result["model_revision"], "14");
  EXPECT_EQ(result["date"]["value"], "2026-09-06");
  EXPECT_EQ(result["coordinates"]["altitude"]["units"], "km");
  EXPECT_EQ(result["field-value"]["declination"]["units"], "deg (east)");
  EXPECT_EQ(result["field-value"]["declination"]["value"].get<double>(), e.values.declination_deg);
  EXPECT_EQ(result["field-value"]["total-intensity"]["value"].get<double>(),
            e.values.total_intensity_nT);
  EXPECT_EQ(result["secular-variation"]["declination"]["units"], "arcmin/y (east)");
  EXPECT_NEAR(result["secular-variation"]["declination"]["value"].get<double>(),
              60 * e.values.declination_rate_deg_per_yr, 1e-12);
  EXPECT_EQ(result["secular-variation"]["vertical-intensity"]["value"].get<double>(),
            e.values.down_rate_nT_per_yr);

  // Feet, a decimal year, XML from the Accept header.
  httplib::Headers accept = {{"Accept", "application/xml"}};
  const auto xml = s_server->Client().Get(
      "/web_service/GMModels/wmm/current/?latitude=40&longitude=-105&altitude=5280ft&year=2026.5",
      accept);
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->status, 200);
  EXPECT_NE(xml->body.find("<geomagnetic-field-model-result>"), std::string::npos);
  const double feet =
      Expected(Ellipsoid(40, -105, 1609.344), 2026.5, geomag::ModelChoice::Named("WMM2025"))
          .values.inclination_deg;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(xml->body, m,
                                std::regex(R"re(<inclination units="deg \(down\)">([^<]+)<)re")));
  EXPECT_NEAR(std::stod(m[1]), feet, 1e-12);

  for (const char* bad :
       {"/web_service/GMModels/wmm/2020/?latitude=40&longitude=-105&date=2026-09-06",
        "/web_service/GMModels/wmm/1999/?latitude=40&longitude=-105",
        "/web_service/GMModels/noaa/14/?latitude=40&longitude=-105",
        "/web_service/GMModels/igrf/14/?latitude=40&longitude=-105&altitude=2xx",
        "/web_service/GMModels/igrf/14/?longitude=-105"}) {
    const auto r = Get(bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace kelvor::server::testing
