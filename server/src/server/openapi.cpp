/*
 * Holds the API's description as one JSON text and gives it out in two forms. OpenApiDocument
 * returns the text as it stands, while OpenApiPage parses it and builds HTML from the result, so
 * both follow from a single source and an edit to the text changes both. The page is built anew at
 * each call, with no state kept between calls. Its text values pass through EscapeXml, and
 * PageStart and PageEnd from the markup code frame them.
 */
#include "server/openapi.h"

#include <nlohmann/json.hpp>

#include "server/markup.h"

namespace kelvor::server {
namespace {

// A raw string, so the backslashes before the quotes in the info description reach the JSON parser
// as its own escapes. The compiler does not look inside: a stray comma here builds and shows only
// when the text is parsed. OpenApiPage relies on the shape of it: every path needs a "get" with a
// "summary", every parameter is either a "$ref" or has a "name", and each "$ref" in a parameter
// list names a key of components/parameters. The limits, defaults and enums are description only;
// nothing in this text enforces them.
constexpr std::string_view kDocument = R"json({
  "openapi": "3.0.3",
  "info": {
    "title": "Kelvor API",
    "version": "1",
    "description": "The geomagnetic field computed offline by Kelvor: the same keys and numbers as kelvor-cli --format json. Errors are HTTP 400 with {\"error\": {\"code\", \"message\"}}."
  },
  "paths": {
    "/api/v1/field": {"get": {"summary": "Every element, its yearly change and uncertainty at a point and date (kelvor-cli field)",
      "parameters": [{"$ref": "#/components/parameters/lat"}, {"$ref": "#/components/parameters/lon"},
        {"$ref": "#/components/parameters/height"}, {"$ref": "#/components/parameters/height_ref"},
        {"$ref": "#/components/parameters/date"}, {"$ref": "#/components/parameters/decimal_year"},
        {"$ref": "#/components/parameters/model"}],
      "responses": {"200": {"description": "One field object", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Field"}}}},
                    "400": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/series": {"get": {"summary": "The field at a place on every date of a range (kelvor-cli series)",
      "parameters": [{"$ref": "#/components/parameters/lat"}, {"$ref": "#/components/parameters/lon"},
        {"$ref": "#/components/parameters/height"}, {"$ref": "#/components/parameters/height_ref"},
        {"name": "from", "in": "query", "required": true, "description": "First date, YYYY-MM-DD", "schema": {"type": "string", "format": "date"}},
        {"name": "to", "in": "query", "required": true, "description": "Last date, YYYY-MM-DD (included when a step lands on it)", "schema": {"type": "string", "format": "date"}},
        {"name": "step", "in": "query", "description": "30d, 6m, 1y (default 1y); at most 10000 dates", "schema": {"type": "string", "default": "1y"}},
        {"$ref": "#/components/parameters/model"}],
      "responses": {"200": {"description": "An array of field objects, one per date", "content": {"application/json": {"schema": {"type": "array", "items": {"$ref": "#/components/schemas/Field"}}}}},
                    "400": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/grid": {"get": {"summary": "Elements on a longitude/latitude grid (kelvor-cli grid), at most 1000000 nodes",
      "parameters": [{"name": "region", "in": "query", "required": true, "description": "W/E/S/N", "schema": {"type": "string"}},
        {"name": "step", "in": "query", "required": true, "description": "Degrees between nodes", "schema": {"type": "number"}},
        {"name": "element", "in": "query", "description": "Element names separated by commas (declination, inclination, total_intensity, ..., declination_uncertainty)", "schema": {"type": "string", "default": "declination"}},
        {"$ref": "#/components/parameters/height"}, {"$ref": "#/components/parameters/height_ref"},
        {"$ref": "#/components/parameters/date"}, {"$ref": "#/components/parameters/decimal_year"},
        {"$ref": "#/components/parameters/model"},
        {"name": "format", "in": "query", "description": "Without it, an Accept header of image/tiff asks for a GeoTIFF", "schema": {"type": "string", "enum": ["json", "csv", "geotiff"], "default": "json"}},
        {"name": "type", "in": "query", "description": "A GeoTIFF's band type", "schema": {"type": "string", "enum": ["float64", "float32"], "default": "float64"}}],
      "responses": {"200": {"description": "Nodes from north to south, west to east: a JSON array of objects, CSV, or the GeoTIFF of kelvor-cli grid -o FILE.tif (one band per element, nodes at pixel centres on EPSG:4326)", "content": {"application/json": {}, "text/csv": {}, "image/tiff": {}}},
                    "400": {"$ref": "#/components/responses/Error"},
                    "501": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/bearing": {"get": {"summary": "A magnetic bearing of one date as a true bearing and the magnetic bearing of another (kelvor-cli bearing)",
      "parameters": [{"$ref": "#/components/parameters/lat"}, {"$ref": "#/components/parameters/lon"},
        {"name": "magnetic", "in": "query", "required": true, "description": "The bearing as taken: degrees or a quadrant form (N45E)", "schema": {"type": "string"}},
        {"name": "from", "in": "query", "required": true, "description": "Date the bearing was taken, YYYY-MM-DD (or from_decimal_year)", "schema": {"type": "string", "format": "date"}},
        {"name": "to", "in": "query", "description": "Date to carry it to, YYYY-MM-DD (or to_decimal_year); default today", "schema": {"type": "string", "format": "date"}},
        {"$ref": "#/components/parameters/height"}, {"$ref": "#/components/parameters/height_ref"},
        {"$ref": "#/components/parameters/model"}],
      "responses": {"200": {"description": "The carried bearing", "content": {"application/json": {}}}, "400": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/poles": {"get": {"summary": "The dip and geomagnetic poles on a date (kelvor-cli poles)",
      "parameters": [{"$ref": "#/components/parameters/date"}, {"$ref": "#/components/parameters/decimal_year"}, {"$ref": "#/components/parameters/model"}],
      "responses": {"200": {"description": "The four poles", "content": {"application/json": {}}}, "400": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/geoid": {"get": {"summary": "The EGM96 geoid height above the WGS 84 ellipsoid, metres (kelvor-cli geoid)",
      "parameters": [{"$ref": "#/components/parameters/lat"}, {"$ref": "#/components/parameters/lon"}],
      "responses": {"200": {"description": "The geoid height", "content": {"application/json": {}}}, "400": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/utm": {"get": {"summary": "UTM zone, coordinates and grid convergence (kelvor-cli utm)",
      "parameters": [{"$ref": "#/components/parameters/lat"}, {"$ref": "#/components/parameters/lon"}],
      "responses": {"200": {"description": "The UTM position", "content": {"application/json": {}}}, "400": {"$ref": "#/components/responses/Error"}}}},
    "/api/v1/models": {"get": {"summary": "The shipped models (kelvor-cli models)",
      "responses": {"200": {"description": "The models in order of epoch", "content": {"application/json": {}}}}}}
  },
  "components": {
    "parameters": {
      "lat": {"name": "lat", "in": "query", "required": true, "description": "Latitude: decimal degrees north positive, or DMS with a hemisphere letter (33 54 S, 33°54'S)", "schema": {"type": "string"}},
      "lon": {"name": "lon", "in": "query", "required": true, "description": "Longitude: decimal degrees east positive (-180 to 360), or DMS with a hemisphere letter", "schema": {"type": "string"}},
      "height": {"name": "height", "in": "query", "description": "Metres above height_ref (default 0)", "schema": {"type": "number", "default": 0}},
      "height_ref": {"name": "height_ref", "in": "query", "description": "msl (EGM96 geoid) or ellipsoid (WGS 84)", "schema": {"type": "string", "enum": ["msl", "ellipsoid"], "default": "msl"}},
      "date": {"name": "date", "in": "query", "description": "YYYY-MM-DD (default today)", "schema": {"type": "string", "format": "date"}},
      "decimal_year": {"name": "decimal_year", "in": "query", "description": "A decimal year instead of date", "schema": {"type": "number"}},
      "model": {"name": "model", "in": "query", "description": "auto, auto-hr, IGRF14, WMM2010, WMM2015, WMM2015v2, WMM2020, WMM2025, WMMHR2025", "schema": {"type": "string", "default": "auto"}}
    },
    "responses": {
      "Error": {"description": "The request cannot be answered", "content": {"application/json": {"schema": {"type": "object", "properties": {"error": {"type": "object", "properties": {"code": {"type": "string", "description": "usage, invalid_argument, out_of_range"}, "message": {"type": "string"}}}}}}}}
    },
    "schemas": {
      "Field": {"type": "object", "description": "The keys of kelvor-cli field --format json: latitude, longitude, height, height_ref, decimal_year, declination, inclination, total_intensity, horizontal_intensity, north, east, down, grid_variation, their _rate, geoid_height, model, warnings, geomagnetic_latitude, geomagnetic_longitude and the _uncertainty of D, I, F, H, X, Y, Z (null for a model without a published error model)"}
    }
  }
}
)json";

}  // namespace

// The view covers a string literal, so it stays valid for the life of the program and a caller may
// keep it without copying.
std::string_view OpenApiDocument() {
  return kDocument;
}

// Walks the parsed document once: the heading and description, then for each path a heading, its
// summary and a table of its parameters. Responses, schemas and operations other than "get" are
// not read, so what a reader of the page should know belongs in a summary or a description.
std::string OpenApiPage() {
  // Throws nlohmann's parse_error when the text is not valid JSON. It is const, so the lookups
  // below cannot add keys to it; in return, operator[] on a const object requires the key to
  // exist, and a missing one is undefined behaviour, not a null. The references taken below point
  // into this object.
  const nlohmann::json doc = nlohmann::json::parse(kDocument);
  // The parameters that several paths have in common, keyed by the last part of their "$ref"; a
  // change to "lat" there shows in the table of every path that refers to it.
  const nlohmann::json& shared = doc["components"]["parameters"];
  // The link's path is written by hand and is not among the document's own paths, so it has to be
  // changed together with the route that serves the JSON.
  std::string page = PageStart("Kelvor API") + "<h1>Kelvor API</h1>\n<p>" +
                     EscapeXml(doc["info"]["description"].get<std::string>()) +
                     "</p>\n<p><a href=\"/api/v1/openapi.json\">OpenAPI 3 document</a></p>\n";
  // nlohmann::json keeps object keys sorted, so the page lists the paths by name, not in the order
  // of the text: bearing comes first and utm last, though field is written first.
  for (const auto& [path, item] : doc["paths"].items()) {
    const nlohmann::json& get = item["get"];
    page += "<h2>GET " + EscapeXml(path) + "</h2>\n<p>" +
            EscapeXml(get["summary"].get<std::string>()) + "</p>\n";
    // "parameters" is optional: /api/v1/models has none, and gets its heading and summary without
    // an empty table. Being a const lookup, get["parameters"] below depends on this test.
    if (!get.contains("parameters")) continue;
    page += "<table>\n<tr><th>parameter</th><th>required</th><th>meaning</th></tr>\n";
    // By value, since a reference is replaced by what it points to while the document stays
    // unchanged. The array keeps its order, so the rows follow the text.
    for (nlohmann::json p : get["parameters"]) {
      // Must come before the name is read: an object with only a "$ref" has no "name", and asking
      // it for one as a string would throw.
      if (p.contains("$ref")) {
        const std::string ref = p["$ref"];
        // Keeps what follows the last slash: in "#/components/parameters/lat" that slash is at
        // index 23, so substr(24) gives "lat". The part before it is not checked, so a reference
        // to any other section would still be looked up among the shared parameters.
        p = shared[ref.substr(ref.rfind('/') + 1)];
      }
      // Only "name" must be present. Without "required" the cell stays blank, as for height, and
      // without "description" the last one does. The schema is not shown, so a default or a list
      // of allowed values reaches the page only where the description states it, as "(default 0)"
      // does for height.
      page += "<tr><td><code>" + EscapeXml(p["name"].get<std::string>()) + "</code></td><td>" +
              (p.value("required", false) ? "yes" : "") + "</td><td>" +
              EscapeXml(p.value("description", std::string())) + "</td></tr>\n";
    }
    page += "</table>\n";
  }
  return page + PageEnd();
}

}  // namespace kelvor::server
