// A table of results as the model makers' calculators answer it: named, united columns and one
// row of numbers per answer, written as their JSON, XML, CSV or an HTML page.
#pragma once

#include <string>
#include <vector>

#include <httplib.h>

#include "server/params.h"

namespace kelvor::server {

struct ResultColumn {
  std::string key;           // "declination_sv"
  std::string json_unit;     // in "units" ("degrees"); empty: not listed there
  std::string xml_unit;      // the units attribute ("degree"); empty: none
  std::string csv_label;     // "Declination_sv in decimal Degrees"
  std::string json_alias{};  // the same value under a second key in JSON results ("declnation_sv")
  bool integral_json = false;  // a whole value is written as an integer in JSON (the elevation)
};

struct ResultTable {
  std::string model;    // "WMM-2025"
  std::string version;  // Kelvor's
  std::vector<ResultColumn> columns;
  struct Row {
    std::vector<double> values;  // one per column; NaN where none is claimed (JSON null)
    std::string warning;         // empty: none
  };
  std::vector<Row> rows;
};

enum class ResultFormat { kJson, kXml, kCsv, kHtml };

// resultFormat's value (json, xml, csv, html; any case); html when absent; refused otherwise.
ResultFormat ResultFormatOf(const httplib::Request& request);

void WriteResults(const ResultTable& table, ResultFormat format, httplib::Response& response);
// An error in the asked format: JSON {"errors": "..."}, XML <maggridresult><errors>, CSV and
// HTML as text.
void WriteResultError(const RequestError& error, ResultFormat format, httplib::Response& response);

}  // namespace kelvor::server
