/*
 * Turns one table of results, or one error, into a response body in whichever of four formats the
 * request named. The format is read from the request first and then passed with the finished table
 * to a writer, which picks the serializer and sets the matching content type. The serializers
 * share no state and depend on each row holding one value per column, in column order. A value
 * that is not finite is legal input, and each format has its own way of showing it: null in JSON,
 * NaN in XML and CSV, a dash in HTML.
 */
#include "server/results.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "server/markup.h"
#include "text/text.h"

namespace kelvor::server {
namespace {

std::string NumberText(double value) {
  return std::isfinite(value) ? text::Shortest(value) : "NaN";
}

// With integral set, 120.0 goes out as 120 while 120.5 stays 120.5; without it, 120.0 keeps its
// decimal point.
nlohmann::json JsonNumber(double value, bool integral) {
  // JSON has no literal for NaN or infinity, so both become null.
  if (!std::isfinite(value)) return nullptr;
  // Below 1e15 a double still holds whole numbers exactly and the cast to 64 bits cannot overflow;
  // larger values stay floating point.
  if (integral && value == std::trunc(value) && std::fabs(value) < 1e15)
    return static_cast<std::int64_t>(value);
  return value;
}

std::string Json(const ResultTable& table) {
  nlohmann::json results = nlohmann::json::array();
  for (const ResultTable::Row& row : table.rows) {
    nlohmann::json r = nlohmann::json::object();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const ResultColumn& c = table.columns[i];
      r[c.key] = JsonNumber(row.values[i], c.integral_json);
      // The alias copies the entry just stored, so both keys carry the same value, null and
      // integer form included.
      if (!c.json_alias.empty()) r[c.json_alias] = r[c.key];
    }
    if (!row.warning.empty()) r["warning"] = row.warning;
    results.push_back(std::move(r));
  }
  nlohmann::json units = nlohmann::json::object();
  for (const ResultColumn& c : table.columns)
    if (!c.json_unit.empty()) units[c.key] = c.json_unit;
  const nlohmann::json body = {
      {"result", results}, {"model", table.model}, {"units", units}, {"version", table.version}};
  // An indent of -1 keeps the body on one line. The replace handler puts U+FFFD in place of
  // invalid UTF-8, where the default would throw in the middle of an answer.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string Xml(const ResultTable& table) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<maggridresult>\n    <version>" +
                    EscapeXml(table.version) + "</version>\n    <model>" + EscapeXml(table.model) +
                    "</model>\n";
  for (const ResultTable::Row& row : table.rows) {
    out += "    <result>\n";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const ResultColumn& c = table.columns[i];
      // The key becomes the element name as it stands, so it has to be a valid XML name; units and
      // warnings are escaped.
      out += "        <" + c.key;
      if (!c.xml_unit.empty()) out += " units=\"" + EscapeXml(c.xml_unit) + "\"";
      out += ">" + NumberText(row.values[i]) + "</" + c.key + ">\n";
    }
    if (!row.warning.empty()) out += "        <warning>" + EscapeXml(row.warning) + "</warning>\n";
    out += "    </result>\n";
  }
  return out + "</maggridresult>\n";
}

// A fixed header: one line with the count, one per field, whatever the results.
std::string Csv(const ResultTable& table) {
  char line[160];
  // The count is padded to four places, so 5 columns give "#   5 Fields:".
  std::snprintf(line, sizeof line, "#%4zu Fields:\n", table.columns.size());
  std::string out = line;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    std::snprintf(line, sizeof line, "#     (%zu) %s\n", i + 1, table.columns[i].csv_label.c_str());
    out += line;
  }
  // Rows carry numbers only here: a row's warning is not written in this format.
  for (const ResultTable::Row& row : table.rows) {
    for (std::size_t i = 0; i < row.values.size(); ++i)
      out += (i > 0 ? ", " : "") + NumberText(row.values[i]);
    out += '\n';
  }
  return out;
}

std::string Html(const ResultTable& table) {
  std::string out = PageStart("Kelvor: " + table.model) + "<h1>" + EscapeXml(table.model) +
                    "</h1>\n<table>\n<tr>";
  // The warning column appears if at least one row has a warning. Each row then gets the cell,
  // empty or not, so that the cells line up with the header.
  bool warnings = false;
  for (const ResultTable::Row& row : table.rows) warnings = warnings || !row.warning.empty();
  for (const ResultColumn& c : table.columns) {
    out += "<th>" + EscapeXml(c.key);
    if (!c.xml_unit.empty()) out += " (" + EscapeXml(c.xml_unit) + ")";
    out += "</th>";
  }
  if (warnings) out += "<th>warning</th>";
  out += "</tr>\n";
  for (const ResultTable::Row& row : table.rows) {
    out += "<tr>";
    for (const double v : row.values)
      out += "<td>" + (std::isfinite(v) ? text::Shortest(v) : std::string("&mdash;")) + "</td>";
    if (warnings) out += "<td>" + EscapeXml(row.warning) + "</td>";
    out += "</tr>\n";
  }
  return out + "</table>\n<p>Kelvor " + EscapeXml(table.version) + "</p>\n" + PageEnd();
}

}  // namespace

ResultFormat ResultFormatOf(const httplib::Request& request) {
  const auto value = Param(request, "resultFormat");
  if (!value) return ResultFormat::kHtml;
  std::string v = *value;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v == "json") return ResultFormat::kJson;
  if (v == "xml") return ResultFormat::kXml;
  if (v == "csv") return ResultFormat::kCsv;
  if (v == "html") return ResultFormat::kHtml;
  // No return follows, so Refuse must not come back. It quotes the value as sent, not the
  // lower-case copy.
  Refuse("resultFormat must be json, xml, csv or html, not \"" + Echo(*value) + "\"");
}

void WriteResults(const ResultTable& table, ResultFormat format, httplib::Response& response) {
  switch (format) {
    case ResultFormat::kJson:
      return response.set_content(Json(table), "application/json");
    case ResultFormat::kXml:
      return response.set_content(Xml(table), "application/xml; charset=utf-8");
    case ResultFormat::kCsv:
      return response.set_content(Csv(table), "text/csv; charset=utf-8");
    case ResultFormat::kHtml:
      return response.set_content(Html(table), "text/html; charset=utf-8");
  }
}

void WriteResultError(const RequestError& error, ResultFormat format, httplib::Response& response) {
  // Set ahead of the switch so that the status is the same in each format; the error's code, by
  // contrast, goes only into the JSON body.
  response.status = error.status;
  switch (format) {
    case ResultFormat::kJson: {
      const nlohmann::json body = {{"errors", error.message}, {"code", error.code}};
      return response.set_content(
          body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
          "application/json");
    }
    case ResultFormat::kXml:
      return response.set_content(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<maggridresult>\n"
          "    <errors>" +
              EscapeXml(error.message) + "</errors>\n</maggridresult>\n",
          "application/xml; charset=utf-8");
    case ResultFormat::kCsv:
      return response.set_content("# error: " + error.message + "\n", "text/csv; charset=utf-8");
    case ResultFormat::kHtml:
      return response.set_content(PageStart("Kelvor: error") + "<h1>Error</h1>\n<p>" +
                                      EscapeXml(error.message) + "</p>\n" + PageEnd(),
                                  "text/html; charset=utf-8");
  }
}

}  // namespace kelvor::server
