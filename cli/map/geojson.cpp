#include "map/geojson.h"

#include <cmath>
#include <map>

#include "core/library.h"
#include "format/records.h"
#include "kelvor_version.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

using Pieces = std::vector<std::vector<LonLat>>;

// Positions in the GeoJSON are rounded to 1e-7 degree (about a centimetre), far below what a
// grid of the model resolves, so that a file does not carry 17 digits of noise per number.
double RoundPosition(double degrees) {
  return std::round(degrees * 1e7) / 1e7;
}

// The collection's "kelvor" member: the element, the interval, the model, the date and height.
std::string SourceMember(const ContourSource& source) {
  const ElementInfo& element = *source.element;
  std::string json = "\"kelvor\":{";
  json += "\"element\":" + JsonString(std::string(element.name));
  json += ",\"unit\":" + JsonString(std::string(element.unit));
  json += ",\"interval\":" + Shortest(source.interval);
  json += ",\"model\":{\"name\":" + JsonString(source.model.name) +
          ",\"epoch\":" + Shortest(source.model.epoch) + ",\"kelvor\":\"" KELVOR_VERSION "\"}";
  json += ",\"decimal_year\":" + Shortest(source.decimal_year);
  if (!source.date.empty()) json += ",\"date\":" + JsonString(source.date);
  json += ",\"height\":" + Shortest(source.height);
  json += ",\"height_ref\":" + JsonString(std::string(HeightRefName(source.height_ref)));
  return json + "}";
}

// One piece's positions: [[lon,lat],...].
void AppendPiece(std::string& json, const std::vector<LonLat>& piece) {
  json += '[';
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (i > 0) json += ',';
    json += '[' + Shortest(piece[i].first) + ',' + Shortest(piece[i].second) + ']';
  }
  json += ']';
}

// A contour value as a JSON number that always reads as a real: 10 is written "10.0", so that
// a reader that types a field by its numbers (GDAL, QGIS) gives `value` the same type in every
// file, whether its levels happen to be whole or not. An exponent form ("1e-05") reads as a real
// already.
std::string RealNumber(double value) {
  std::string text = Shortest(value);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// One feature: the value's pieces as a LineString or a MultiLineString, with the fields every
// contour file gives each feature: value, element, unit, model and date (the date, or the
// decimal year when one was given).
std::string Feature(const ContourSource& source, double value, const Pieces& pieces) {
  const ElementInfo& element = *source.element;
  const std::string date = source.date.empty() ? Shortest(source.decimal_year) : source.date;
  std::string json = "{\"type\":\"Feature\",\"properties\":{\"value\":" + RealNumber(value) +
                     ",\"element\":" + JsonString(std::string(element.name)) +
                     ",\"unit\":" + JsonString(std::string(element.unit)) +
                     ",\"model\":" + JsonString(source.model.name) +
                     ",\"date\":" + JsonString(date) + "},\"geometry\":{\"type\":";
  json += pieces.size() == 1 ? "\"LineString\"" : "\"MultiLineString\"";
  json += ",\"coordinates\":";
  if (pieces.size() == 1) {
    AppendPiece(json, pieces.front());
  } else {
    json += '[';
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) json += ',';
      AppendPiece(json, pieces[i]);
    }
    json += ']';
  }
  return json + "}}";
}

}  // namespace

std::vector<ContourGroup> GroupContours(const std::vector<ContourLine>& lines) {
  std::map<double, Pieces> byValue;
  for (const auto& line : lines) {
    auto& pieces = byValue[line.value];
    for (auto& piece : SplitAtAntimeridian(line.points)) {
      for (auto& [lon, lat] : piece) {
        lon = RoundPosition(lon);
        lat = RoundPosition(lat);
      }
      pieces.push_back(std::move(piece));
    }
  }
  std::vector<ContourGroup> groups;
  for (auto& [value, pieces] : byValue)
    if (!pieces.empty()) groups.push_back({value, std::move(pieces)});
  return groups;
}

std::string ContourGeoJson(const std::vector<ContourLine>& lines, const ContourSource& source) {
  std::string json = "{\"type\":\"FeatureCollection\"," + SourceMember(source) + ",\"features\":[";
  bool first = true;
  for (const ContourGroup& group : GroupContours(lines)) {
    json += first ? "\n" : ",\n";
    first = false;
    json += Feature(source, group.value, group.pieces);
  }
  json += "\n]}\n";
  return json;
}

}  // namespace kelvor::cli
