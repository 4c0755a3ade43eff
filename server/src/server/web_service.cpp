// The other maker's web service, /web_service/GMModels/{model}/{revision}/: one point's field and
// secular variation, the angles' in arc-minutes a year, as JSON or XML.
#include <cmath>

#include <nlohmann/json.hpp>

#include "server/markup.h"
#include "server/service.h"
#include "text/parse.h"

namespace kelvor::server {
namespace {

using nlohmann::ordered_json;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The shipped model of a model and revision: wmm 2010, 2015, 2020, 2025 or current (the latest
// WMM); igrf 13, 14 or current (IGRF-14, which holds IGRF-13's definitive part).
std::string ModelKey(const Service& service, const std::string& model,
                     const std::string& revision) {
  if (model == "igrf") {
    // Three revisions lead to one model, but the answer still names the revision that was asked
    // for.
    if (revision == "13" || revision == "14" || revision == "current") return "IGRF14";
    Refuse("the igrf revisions are 13, 14 and current, not \"" + Echo(revision) + "\"");
  }
  if (model != "wmm") Refuse("the models are wmm and igrf, not \"" + Echo(model) + "\"");
  if (revision == "current") {
    std::string latest;
    double epoch = -1;
    // High-resolution models are passed over, and the strict comparison keeps the first of two
    // models with the same epoch.
    for (const geomag::ModelSummary& m : service.catalogue()->Models())
      if (m.key.starts_with("WMM") && !m.high_resolution && m.epoch_year > epoch) {
        latest = m.key;
        epoch = m.epoch_year;
      }
    return latest;
  }
  if (revision == "2010" || revision == "2020" || revision == "2025") return "WMM" + revision;
  if (revision == "2015") return "WMM2015v2";
  Refuse("the wmm revisions are 2010, 2015, 2020, 2025 and current, not \"" + Echo(revision) +
         "\"");
}

// Kilometres, or metres with an m suffix, feet with ft ("1.6", "1600m", "5249ft").
double KilometresOf(std::string_view text, const std::string& name) {
  std::string value(text::Trim(text));
  std::string lower = Lower(value);
  double scale = 1;
  // "km" has to be tested before "m", since "1.6km" ends in both and would otherwise leave "1.6k"
  // to be parsed. The test uses the lower-case copy, while the digits are cut from the original,
  // which has the same length.
  if (lower.ends_with("ft")) {
    // A foot is 0.3048 m, so "5249ft" comes to 1.5998952 km.
    scale = 0.0003048;
    value.resize(value.size() - 2);
  } else if (lower.ends_with("km")) {
    value.resize(value.size() - 2);
  } else if (lower.ends_with("m")) {
    scale = 0.001;
    value.resize(value.size() - 1);
  }
  // What is left after the suffix must be a number by itself; the name is passed on for the
  // parameter it came from.
  return NumberOf(value, name) * scale;
}

// One number of the answer with its name and unit. The pointers are not owned: they refer to
// string literals, which live as long as the program. The same arrays of leaves feed both the JSON
// and the XML form.
struct Leaf {
  const char* key;
  const char* unit;
  double value;
};

// Reads and checks the parameters first, then computes, then writes. A refusal at any step leaves
// by exception and is answered by the failure handler given to Guarded, so the response is not
// touched until the whole answer is ready.
void Answer(const Service& service, const httplib::Request& request, httplib::Response& response) {
  // Lower case here lets ModelKey compare plainly, and it is also the form in which the answer
  // repeats model and revision.
  const std::string model = Lower(request.matches[1]);
  const std::string revision = Lower(request.matches[2]);
  const std::string key = ModelKey(service, model, revision);
  geomag::Place place;
  place.latitude_deg =
      CoordinateOf(RequiredParam(request, "latitude"), text::Axis::kLatitude, "latitude");
  place.longitude_deg =
      CoordinateOf(RequiredParam(request, "longitude"), text::Axis::kLongitude, "longitude");
  const auto altitude = Param(request, "altitude");
  const auto depth = Param(request, "depth");
  if (altitude && depth) Refuse("give altitude or depth, not both");
  double km = 0;
  if (altitude) km = KilometresOf(*altitude, "altitude");
  // A depth is a negative altitude: depth=2 gives km = -2 and a height of -2000 m, and the answer
  // reports an altitude of -2.
  if (depth) km = -KilometresOf(*depth, "depth");
  place.height_m = km * 1000;
  place.height_reference = geomag::HeightReference::kEllipsoid;
  const auto date = Param(request, "date");
  const auto year = Param(request, "year");
  if (date && year) Refuse("give date or year, not both");
  double decimalYear = 0;
  // Holds a number when the request gave a year and an ISO date string otherwise, so the answer
  // returns the date in the form it was asked in. With neither parameter, today's date is used.
  ordered_json dateValue;
  if (year) {
    decimalYear = NumberOf(*year, "year");
    dateValue = decimalYear;
  } else {
    const geomag::CalendarDate day = date ? DateOf(*date, "date") : Today();
    decimalYear = geomag::DecimalYearOf(day);
    dateValue = text::IsoDate(day);
  }
  // The format parameter wins over the Accept header. The header is only searched for "xml", so
  // "application/xml" selects XML, and so does a browser's "application/xhtml+xml"; without a
  // match it is JSON.
  std::string form;
  if (const auto f = Param(request, "format"))
    form = Lower(*f);
  else
    form = request.get_header_value("Accept").find("xml") != std::string::npos ? "xml" : "json";
  // Only the parameter can fail here, as the header yields one of the two accepted words.
  if (form != "json" && form != "xml") Refuse("format must be json or xml");

  const geomag::FieldResult r =
      service.CalculatorFor(geomag::ModelChoice::Named(key)).Compute(place, decimalYear);
  // A date outside the model's validity is refused instead of answered with a caution. Other
  // warnings are not passed on, as neither form of the answer has a place for them.
  for (const geomag::Warning& w : r.warnings)
    if (w.code == geomag::Warning::Code::kOutsideValidity) Refuse(w.text, "out_of_range");
  const geomag::FieldValues& v = r.values;
  // The altitude is reported in kilometres whatever unit the request used.
  const Leaf coordinates[] = {{"latitude", "deg (north)", place.latitude_deg},
                              {"longitude", "deg (east)", place.longitude_deg},
                              {"altitude", "km", km}};
  const Leaf field[] = {{"total-intensity", "nT", v.total_intensity_nT},
                        {"declination", "deg (east)", v.declination_deg},
                        {"inclination", "deg (down)", v.inclination_deg},
                        {"north-intensity", "nT", v.north_nT},
                        {"east-intensity", "nT", v.east_nT},
                        {"vertical-intensity", "nT", v.down_nT},
                        {"horizontal-intensity", "nT", v.horizontal_intensity_nT}};
  // The angles' rates come in degrees a year and are multiplied by 60: 0.1 degrees becomes 6
  // arc-minutes. The intensities' rates need no scaling.
  const Leaf change[] = {{"total-intensity", "nT/y", v.total_intensity_rate_nT_per_yr},
                         {"declination", "arcmin/y (east)", v.declination_rate_deg_per_yr * 60},
                         {"inclination", "arcmin/y (down)", v.inclination_rate_deg_per_yr * 60},
                         {"north-intensity", "nT/y", v.north_rate_nT_per_yr},
                         {"east-intensity", "nT/y", v.east_rate_nT_per_yr},
                         {"vertical-intensity", "nT/y", v.down_rate_nT_per_yr},
                         {"horizontal-intensity", "nT/y", v.horizontal_intensity_rate_nT_per_yr}};

  if (form == "json") {
    // ordered_json keeps the order of insertion, so the leaves appear in the order of their array.
    // A value that is not finite becomes a default-constructed json, which is null.
    auto group = [](const auto& leaves) {
      ordered_json g = ordered_json::object();
      for (const Leaf& l : leaves)
        g[l.key] = {{"units", l.unit},
                    {"value", std::isfinite(l.value) ? ordered_json(l.value) : ordered_json()}};
      return g;
    };
    // The doubled braces matter: a list whose entries are all key and value pairs becomes an
    // object, while {"value", dateValue} with single braces would become an array of two.
    const ordered_json body = {{"geomagnetic-field-model-result",
                                {{"model", model},
                                 {"model_revision", revision},
                                 {"date", {{"value", dateValue}}},
                                 {"coordinates", group(coordinates)},
                                 {"field-value", group(field)},
                                 {"secular-variation", group(change)}}}};
    response.set_content(body.dump() + "\n", "application/json");
    return;
  }
  // The XML counterpart of the JSON group above; it writes NaN where that one writes null.
  auto group = [](const char* name, const auto& leaves) {
    std::string out = std::string("  <") + name + ">\n";
    for (const Leaf& l : leaves)
      out += std::string("    <") + l.key + " units=\"" + EscapeXml(l.unit) + "\">" +
             (std::isfinite(l.value) ? text::Shortest(l.value) : "NaN") + "</" + l.key + ">\n";
    return out + "  </" + name + ">\n";
  };
  // A string is a calendar date and is written as it stands; otherwise the year is formatted as a
  // number.
  const std::string dateText =
      dateValue.is_string() ? dateValue.get<std::string>() : text::Shortest(decimalYear);
  response.set_content(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<geomagnetic-field-model-result>\n  <model revision=\"" +
          EscapeXml(revision) + "\">" + EscapeXml(model) + "</model>\n  <date>" +
          EscapeXml(dateText) + "</date>\n" + group("coordinates", coordinates) +
          group("field-value", field) + group("secular-variation", change) +
          "</geomagnetic-field-model-result>\n",
      "application/xml; charset=utf-8");
}

}  // namespace

void RegisterWebService(httplib::Server& server, const Service& service) {
  // Each group takes one path segment without a slash, and the final slash is optional. The groups
  // reach Answer as matches 1 and 2. The handler keeps a reference to the service, which must
  // therefore outlive the server.
  server.Get(R"(/web_service/GMModels/([^/]+)/([^/]+)/?)",
             Guarded([&service](const httplib::Request& q,
                                httplib::Response& r) { Answer(service, q, r); },
                     [](const RequestError& e, httplib::Response& r) {
                       // Errors are plain text even when JSON or XML was asked for, since the
                       // format itself may be what was refused.
                       r.status = e.status;
                       r.set_content(e.message + "\n", "text/plain; charset=utf-8");
                     }));
}

}  // namespace kelvor::server
