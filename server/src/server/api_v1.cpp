// Kelvor's own JSON API, /api/v1/: the records of kelvor-cli --format json, written by the same
// formatter from the same library calls.
#include <nlohmann/json.hpp>

#include "format/dated_rows.h"
#include "format/field_result.h"
#include "format/records.h"
#include "geomag/bearing.h"
#include "geomag/date_steps.h"
#include "geomag/grid_axes.h"
#include "geomag/point.h"
#include "kelvor/bearing.h"
#include "kelvor/geodesy.h"
#include "kelvor/series.h"
#include "kelvor/version.h"
#include "server/grid_raster.h"
#include "server/openapi.h"
#include "server/service.h"
#include "text/parse.h"

namespace kelvor::server {
namespace {

using geomag::CalendarDate;
using geomag::ModelChoice;
using geomag::Place;

constexpr const char* kJson = "application/json";

// Turns a refused request into the API's error body, {"error":{"code":...,"message":...}}, with
// the status the error carries. Route gives it to Guarded for each endpoint, so the handlers below
// simply call Refuse and never write an error answer themselves.
void JsonFailure(const RequestError& e, httplib::Response& response) {
  // ordered_json keeps the keys as inserted, so code comes before message; the plain json type
  // would sort them by name.
  const nlohmann::ordered_json body = {{"error", {{"code", e.code}, {"message", e.message}}}};
  response.status = e.status;
  // A message may quote a parameter's bytes, which need not be UTF-8: those that are not are
  // written as U+FFFD rather than failing the answer.
  response.set_content(
      body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n", kJson);
}

// The path is a regular expression to httplib, which tries the GET handlers in the order they were
// added. The order of the calls in RegisterApiV1 therefore matters.
void Route(httplib::Server& server, const std::string& path,
           std::function<void(const httplib::Request&, httplib::Response&)> fn) {
  server.Get(path, Guarded(std::move(fn), JsonFailure));
}

// A date as a request names it: a calendar date (date=), a decimal year (decimal_year=) or today.
struct RequestDate {
  // Set in both cases, and the value the calculations use; day serves only to show the date in the
  // answer.
  double decimal_year = 0;
  std::optional<CalendarDate> day;  // nullopt for a decimal year
};

// The parameter names are arguments so that Bearing can read two dates from one request, and so
// that an error names the parameter the client really sent. Giving both forms is refused; giving
// neither means today.
RequestDate DateParams(const httplib::Request& request, const std::string& date_name = "date",
                       const std::string& year_name = "decimal_year") {
  const auto date = Param(request, date_name);
  const auto year = Param(request, year_name);
  if (date && year) Refuse("give " + date_name + " or " + year_name + ", not both");
  RequestDate out;
  if (year) {
    // day stays empty here: a decimal year is not turned back into a calendar date, and DateJson
    // then writes null for it.
    out.decimal_year = NumberOf(*year, year_name);
  } else {
    out.day = date ? DateOf(*date, date_name) : Today();
    out.decimal_year = geomag::DecimalYearOf(*out.day);
  }
  return out;
}

// An absent height_ref means mean sea level, the same as "msl". Refuse does not return, which is
// why no value follows the last line.
geomag::HeightReference HeightRefParam(const httplib::Request& request) {
  const auto ref = Param(request, "height_ref");
  if (!ref || *ref == "msl") return geomag::HeightReference::kMeanSeaLevel;
  if (*ref == "ellipsoid") return geomag::HeightReference::kEllipsoid;
  Refuse("height_ref must be msl or ellipsoid, not \"" + Echo(*ref) + "\"");
}

// Reads only the height and what it is measured from. Grid uses this alone, because its latitudes
// and longitudes come from the region; PlaceParams adds the coordinates for a single point.
Place HeightParams(const httplib::Request& request) {
  Place place;
  // Without a height parameter, the Place keeps its own initial height.
  if (const auto height = Param(request, "height")) place.height_m = NumberOf(*height, "height");
  place.height_reference = HeightRefParam(request);
  return place;
}

// Both coordinates are required, unlike the height. The height is read first, so a request with a
// bad height_ref and no lat is told about height_ref.
Place PlaceParams(const httplib::Request& request) {
  Place place = HeightParams(request);
  place.latitude_deg = CoordinateOf(RequiredParam(request, "lat"), text::Axis::kLatitude, "lat");
  place.longitude_deg = CoordinateOf(RequiredParam(request, "lon"), text::Axis::kLongitude, "lon");
  return place;
}

// Without a model parameter the choice is automatic, and the model is then settled from the date
// of the calculation.
ModelChoice ModelParam(const httplib::Request& request) {
  const auto model = Param(request, "model");
  return model ? ModelChoice::Parse(*model) : ModelChoice::Automatic();
}

// The values are matched by position, so their order here must follow the order of the members of
// ModelInfo. Swapping the three years would still compile.
format::ModelInfo InfoOf(const geomag::ModelSummary& m) {
  return {m.name, m.epoch_year, m.valid_from_year, m.valid_until_year, m.key};
}

// Removes one line end at most and leaves empty text alone, so a record can be followed by a comma
// or a bracket on the same line.
std::string WithoutLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void Field(const Service& service, const httplib::Request& request, httplib::Response& response) {
  const Place place = PlaceParams(request);
  const RequestDate date = DateParams(request);
  geomag::Calculator& calculator = service.CalculatorFor(ModelParam(request));
  // The calculation takes the decimal year; the calendar day goes separately into the record
  // below, where it is absent if the client gave a decimal year.
  const geomag::FieldResult result = calculator.Compute(place, date.decimal_year);
  std::string body;
  format::FieldRowFormatter(format::Format::kJson)
      .Append(body, format::FieldRecordOf(place, result, date.day, false));
  response.set_content(body, kJson);
}

// from and to are both required calendar dates; there is no decimal year form here. Without step
// the dates are a year apart.
std::vector<geomag::DateOrYear> DateRangeParams(const httplib::Request& request) {
  const CalendarDate from = DateOf(RequiredParam(request, "from"), "from");
  const CalendarDate to = DateOf(RequiredParam(request, "to"), "to");
  // ParseDateStep overwrites this only when the request has a step.
  geomag::DateStep step{geomag::DateStep::Unit::kYear, 1};
  if (const auto text = Param(request, "step")) {
    std::string error;
    if (!geomag::ParseDateStep(*text, step, error)) Refuse("step: " + error);
  }
  try {
    // The limit is passed in so that a tiny step over a long range is stopped while the dates are
    // made, before a field is calculated for any of them.
    return geomag::DatesFrom(from, to, step, kMaxDates);
  } catch (const geomag::Error& e) {
    // The library names the limit ("more than 10000 steps"): a request's, so a 400.
    Refuse(e.what(), std::string(e.code()));
  }
}

// Answers with one JSON array holding a record per date, all for the same place. The whole text is
// built in memory, which the limit of kMaxDates keeps bounded; Grid, which can be far larger,
// writes its rows in pieces instead.
void Series(const Service& service, const httplib::Request& request, httplib::Response& response) {
  const Place place = PlaceParams(request);
  const std::vector<geomag::DateOrYear> dates = DateRangeParams(request);
  geomag::SeriesOptions options;
  options.limit = kMaxDates;
  const geomag::FieldSeries series =
      geomag::SeriesAt(service.catalogue(), ModelParam(request), place, dates, options);
  // One formatter serves all the rows, while row is cleared for each, so its storage is reused
  // from one date to the next.
  format::FieldRowFormatter formatter(format::Format::kJson);
  std::string body = "[";
  std::string row;
  for (std::size_t i = 0; i < series.rows.size(); ++i) {
    row.clear();
    formatter.Append(
        row, format::FieldRecordOf(place, series.rows[i].field, series.rows[i].date.day, false));
    // The separator goes before each record except the first, so that no comma stands before the
    // closing bracket. The record's own line end is removed first, or the comma would begin the
    // next line.
    if (i > 0) body += ",\n";
    body += WithoutLineEnd(row);
  }
  body += "]\n";
  response.set_content(body, kJson);
}

// The quantities a grid may carry: the elements, their yearly changes and uncertainties.
std::vector<geomag::Quantity> GridElements(const httplib::Request& request, bool& uncertainty) {
  std::vector<geomag::Quantity> out;
  const std::string list = Param(request, "element").value_or("declination");
  uncertainty = false;
  std::size_t begin = 0;
  // The test is <= so that an empty last item is looked up too, not dropped. "declination" has 11
  // characters: end is 11, begin becomes 12 and the loop ends. "declination," has 12: begin
  // becomes 12, and one more pass looks up an empty name.
  while (begin <= list.size()) {
    // find gives npos when no comma is left; the min turns that into the end of the list.
    const std::size_t end = std::min(list.find(',', begin), list.size());
    const std::string name(text::Trim(std::string_view(list).substr(begin, end - begin)));
    const auto q = geomag::FindQuantity(name);
    // This relies on the order of the Quantity enumeration: kGeoidHeight and whatever follows it
    // cannot be asked for. The geoid height is added to every grid as its last column anyway.
    if (!q || *q >= geomag::Quantity::kGeoidHeight)
      Refuse("element: unknown element \"" + Echo(name) + "\"");
    // A repeated name would give two columns, or two JSON keys, with the same name.
    if (std::find(out.begin(), out.end(), *q) != out.end())
      Refuse("element: " + name + " is asked twice");
    uncertainty = uncertainty || geomag::Describe(*q).uncertainty;
    out.push_back(*q);
    begin = end + 1;
  }
  return out;
}

// A grid's computed nodes and the text of their rows, written a piece at a time: the rows of
// kelvor-cli grid (its CSV, or its JSON Lines as one array).
struct GridAnswer {
  // Both have one entry per node, not per row or column, so the same index i finds a node's
  // latitude, its longitude and its value in each column.
  std::vector<double> latitudes, longitudes;
  std::vector<geomag::Quantity> elements;
  // Indexed as values[k][i], where k follows elements and i is the node. There is one more column
  // than there are elements, and back() is the geoid height.
  std::vector<std::vector<double>> values;  // one per element, then the geoid height
  // A grid has a single height and date, repeated in each row.
  double height = 0, year = 0;
  format::Format format = format::Format::kJson;
  // Cells that are the same in each row, already formatted for the chosen format so that the work
  // is done once and not per node.
  std::string ref_cell, model_cell;
  std::size_t next = 0;  // the first node not yet written

  // Writes the next piece of rows (the header first, the end last) and says done after the last.
  void WriteNext(httplib::DataSink& sink) {
    // Rows per call, which bounds the text held in memory at one time. A grid of 5000 nodes takes
    // three calls: nodes 0 to 2047, 2048 to 4095 and 4096 to 4999.
    constexpr std::size_t kPiece = 2048;
    const bool json = format == format::Format::kJson;
    std::string text;
    // Room for about 256 bytes a row, 512 KiB in all, so that the text seldom has to be moved as
    // it grows.
    text.reserve(kPiece * 256);
    if (next == 0) {
      if (json) {
        text = "[";
      } else {
        // These names and their order must match the cells written for each node below: the fixed
        // columns, the elements, then the geoid height and the model.
        text = "latitude,longitude,height,height_ref,decimal_year";
        for (const geomag::Quantity q : elements)
          text += "," + std::string(geomag::Describe(q).name);
        text += ",geoid_height,model\n";
      }
    }
    const std::size_t end = std::min(latitudes.size(), next + kPiece);
    for (std::size_t i = next; i < end; ++i) {
      // The test is i > 0 and not i > next: the first row of a later piece also needs a comma
      // after the last row of the piece before it.
      if (json && i > 0) text += ",\n";
      format::RowWriter row(text, format);
      row.Number(format::field_key::kLatitude, latitudes[i]);
      row.Number(format::field_key::kLongitude, longitudes[i]);
      row.Number(format::field_key::kHeight, height);
      row.Formatted(format::field_key::kHeightRef, ref_cell);
      row.Number(format::field_key::kDecimalYear, year);
      for (std::size_t k = 0; k < elements.size(); ++k)
        row.Number(geomag::Describe(elements[k]).name, values[k][i]);
      row.Number(format::field_key::kGeoidHeight, values.back()[i]);
      row.Formatted(format::field_key::kModel, model_cell);
      row.End();
      // The row's line end is removed here so that the next row can put ",\n" after it, or the end
      // of the array its bracket. CSV keeps the line end.
      if (json) text.pop_back();  // the line end: the array has its own
    }
    next = end;
    // Added to the text of the last piece, so the array is closed before done() ends the answer.
    if (next == latitudes.size() && json) text += "]\n";
    if (!sink.write(text.data(), text.size())) return;
    // done() tells httplib that the chunked answer is complete; until then it keeps calling for
    // more.
    if (next == latitudes.size()) sink.done();
  }
};

// format=json (the default), csv or geotiff; without format=, an Accept header that asks for
// image/tiff is a GeoTIFF.
std::string GridFormatParam(const httplib::Request& request) {
  if (const auto form = Param(request, "format")) {
    if (*form != "json" && *form != "csv" && *form != "geotiff")
      Refuse("format must be json, csv or geotiff, not \"" + Echo(*form) + "\"");
    return *form;
  }
  // The media types of Accept, each before its parameters (";q=..."), blanks trimmed.
  const std::string accept = request.get_header_value("Accept");
  std::size_t begin = 0;
  while (begin < accept.size()) {
    const std::size_t end = std::min(accept.find(',', begin), accept.size());
    const std::string_view item = std::string_view(accept).substr(begin, end - begin);
    // Without a semicolon find gives npos and substr takes the whole item. For "text/html,
    // image/tiff;q=0.9" the second item is cut to " image/tiff" and trimmed, and the answer is a
    // GeoTIFF.
    const std::string_view type = text::Trim(item.substr(0, item.find(';')));
    if (type == "image/tiff" || type == "image/geotiff") return "geotiff";
    begin = end + 1;
  }
  return "json";
}

// Works in three steps: it checks all the parameters, computes every node into a GridAnswer, then
// sets up the answer, either a finished GeoTIFF sent from a temporary file or rows of text made
// while they are sent. The order matters because a status can no longer be changed once the body
// has begun.
void Grid(const Service& service, const httplib::Request& request, httplib::Response& response) {
  const text::RegionResult region = text::ParseRegion(RequiredParam(request, "region"));
  // Text that cannot be read as a region is a "usage" error; a region that can be read but is not
  // acceptable is "out_of_range".
  if (!region.ok()) Refuse("region: " + region.error, region.malformed ? "usage" : "out_of_range");
  const double step = NumberOf(RequiredParam(request, "step"), "step");
  geomag::GridAxes axes;
  std::string error;
  // Both checks write their reason to error, and the second runs only if the first passes, so the
  // message belongs to the check that failed.
  if (!geomag::GridAxesOf(region.region, step, axes, error) ||
      !geomag::RegionHoldsStep(region.region, step, error))
    Refuse(error);
  const std::size_t maxNodes = service.options().max_grid_nodes;
  // Tested on the axes alone, before memory is taken for the nodes.
  if (axes.Nodes() > maxNodes)
    Refuse("the grid has " + std::to_string(axes.Nodes()) + " nodes, more than the " +
               std::to_string(maxNodes) + " a request may ask for; choose a larger step",
           "out_of_range");
  bool uncertainty = false;
  const std::vector<geomag::Quantity> elements = GridElements(request, uncertainty);
  const Place heights = HeightParams(request);
  const RequestDate date = DateParams(request);
  const ModelChoice choice = ModelParam(request);
  const std::string form = GridFormatParam(request);
  const auto type = Param(request, "type");
  // Compared with form, which may come from the Accept header, so type is also allowed when the
  // client asked for image/tiff without a format parameter.
  if (type && form != "geotiff") Refuse("type: only a GeoTIFF (format=geotiff) has a band type");
  if (type && *type != "float32" && *type != "float64")
    Refuse("type must be float32 or float64, not \"" + Echo(*type) + "\"");
  // The model is settled before the computation: its summary says whether uncertainties can be
  // given, and it also fills the model cell or the GeoTIFF's description.
  const geomag::ModelSummary model = service.catalogue()->ModelOn(choice, date.decimal_year);
  if (uncertainty && !model.has_uncertainty)
    Refuse(model.name +
               " publishes no uncertainty: choose a model with an error model (WMM2020, "
               "WMM2025) for an element's uncertainty",
           "invalid_argument");

  // The nodes' values are computed before the answer begins, so that a failure is a 400; their
  // text is written as it is sent, a piece at a time (a million nodes are some 240 MB of JSON).
  auto grid = std::make_shared<GridAnswer>();
  GridAnswer& g = *grid;
  const std::size_t n = axes.Nodes();
  g.latitudes.resize(n);
  g.longitudes.resize(n);
  // Nodes go row by row with the column changing fastest. With 2 rows of 3 columns, node 4 is row
  // 1, column 1. The values come back in this same order, which the raster and the text both rely
  // on.
  for (int row = 0, i = 0; row < axes.rows; ++row)
    for (int column = 0; column < axes.columns; ++column, ++i) {
      g.latitudes[i] = axes.Latitude(row);
      g.longitudes[i] = axes.Longitude(column);
    }
  g.elements = elements;
  // All columns get their full size before outputs refers to them. Resizing g.values or one of its
  // columns after that would leave the outputs pointing at released memory.
  g.values.assign(elements.size() + 1, std::vector<double>(n));
  std::vector<geomag::ColumnOutput> outputs;
  // The outputs follow the order of elements, so values[k] belongs to elements[k]; the geoid
  // height is pushed last to match back().
  for (std::size_t k = 0; k < elements.size(); ++k) outputs.push_back({elements[k], g.values[k]});
  outputs.push_back({geomag::Quantity::kGeoidHeight, g.values.back()});
  g.height = heights.height_m;
  g.year = date.decimal_year;
  geomag::ColumnOptions options;
  options.threads = service.options().grid_threads;
  // Each node has its own latitude and longitude, while the height and the year are passed as
  // arrays of length one that hold for all nodes. The results are written straight into g.values.
  geomag::ComputeColumns(
      service.catalogue(), choice,
      {g.latitudes, g.longitudes, {&g.height, 1}, {&g.year, 1}, heights.height_reference}, outputs,
      options);

  if (form == "geotiff") {
    RasterGrid raster;
    // The raster only points to the axes and the values, which is enough because WriteGeoTiff has
    // finished with them when it returns. What is sent afterwards comes from the file.
    raster.axes = &axes;
    raster.elements = elements;
    raster.values = &g.values;
    raster.model = model;
    raster.decimal_year = date.decimal_year;
    raster.date = date.day;
    raster.height_m = heights.height_m;
    raster.height_reference = heights.height_reference;
    // An absent type compares unequal to "float32", so float32 is used only when asked for by
    // name.
    raster.float32 = type == "float32";
    raster.threads = service.options().grid_threads;
    raster.temp_dir = service.options().temp_dir;
    // Written in full before the answer begins, so its size is known. The provider's copy of this
    // pointer keeps the temporary file in being until the answer is over.
    std::shared_ptr<const TemporaryRaster> file = WriteGeoTiff(raster);
    const auto size = static_cast<std::size_t>(file->size());
    response.set_header("Content-Disposition", "attachment; filename=\"kelvor-grid.tif\"");
    response.set_content_provider(
        size, "image/tiff",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // At most 64 KiB is sent per call, even if httplib asks for more; it calls again with a
          // later offset until the whole size has been sent.
          char buffer[64 * 1024];
          const ssize_t n =
              file->Read(static_cast<off_t>(offset), buffer, std::min(length, sizeof buffer));
          // A read that fails or finds the file short ends the answer (and the connection).
          return n > 0 && sink.write(buffer, static_cast<std::size_t>(n));
        });
    return;
  }
  g.format = form == "csv" ? format::Format::kCsv : format::Format::kJson;
  // The two constant cells depend on the format, so they are made only after g.format is set.
  g.ref_cell = format::TextCell(std::string(geomag::HeightReferenceName(heights.height_reference)),
                                g.format);
  g.model_cell = format::ModelCell(InfoOf(model), g.format);
  // The length of the text is not known in advance, so it is sent in chunks and WriteNext says
  // when it is done.
  response.set_chunked_content_provider(g.format == format::Format::kJson ? kJson : "text/csv",
                                        [grid](std::size_t, httplib::DataSink& sink) {
                                          grid->WriteNext(sink);
                                          return true;
                                        });
}

// A JSON object written as kelvor-cli writes its records: keys in order, numbers in their
// shortest form, null for a number that is not finite or absent.
class JsonObject {
 public:
  JsonObject& Number(std::string_view key, double value) {
    // JSON has no way to write NaN or infinity, so both become null.
    return Raw(key, std::isfinite(value) ? text::Shortest(value) : "null");
  }
  JsonObject& Number(std::string_view key, const std::optional<double>& value) {
    // An absent value is turned into NaN, so that the overload above writes null for it.
    return Number(key, value ? *value : std::nan(""));
  }
  JsonObject& Text(std::string_view key, const std::string& value) {
    // JsonString adds the quotes and escapes; Raw would insert the text as it stands.
    return Raw(key, format::JsonString(value));
  }
  // The value is inserted unchanged and must already be valid JSON: a number, null, a quoted
  // string or a whole object. This is how the model and the poles are nested.
  JsonObject& Raw(std::string_view key, const std::string& value) {
    // m_text starts as "{", so a length above 1 means that a pair has been written and a comma is
    // needed.
    m_text += (m_text.size() > 1 ? "," : "") + format::JsonString(std::string(key)) + ":" + value;
    return *this;
  }
  // Closes a copy of the text and leaves the object itself open.
  std::string Done() const { return m_text + "}"; }

 private:
  std::string m_text = "{";
};

std::string ModelJson(const geomag::ModelSummary& m) {
  return format::ModelCell(InfoOf(m), format::Format::kJson);
}

std::string DateJson(const RequestDate& d) {
  return d.day ? format::JsonString(text::IsoDate(*d.day)) : std::string("null");
}

// Carries a magnetic bearing from one date to another at the same place: the declination is
// computed for both dates, and CarryBearing goes through the true bearing to today's or the given
// later date's magnetic one. Without "to" or "to_decimal_year" the second date is today.
void Bearing(const Service& service, const httplib::Request& request, httplib::Response& response) {
  const Place place = PlaceParams(request);
  double magnetic = 0;
  std::string error;
  if (!geomag::ParseBearing(RequiredParam(request, "magnetic"), magnetic, error))
    Refuse("magnetic: " + error);
  // Checked here because DateParams would quietly take today for a missing date, and the bearing
  // would then be carried from today to today.
  if (!Param(request, "from") && !Param(request, "from_decimal_year"))
    Refuse("the parameter from (the date the bearing was taken) is missing");
  const RequestDate then = DateParams(request, "from", "from_decimal_year");
  const RequestDate now = DateParams(request, "to", "to_decimal_year");
  geomag::Calculator& calculator = service.CalculatorFor(ModelParam(request));
  std::vector<std::string> warnings;
  // Returns what CarryBearing needs for one date together with the model used, and adds that
  // date's warnings to the shared list as a side effect.
  auto declination = [&](const RequestDate& d) {
    const geomag::FieldResult r = calculator.Compute(place, d.decimal_year);
    const std::string when =
        d.day ? text::IsoDate(*d.day) : "decimal year " + text::Shortest(d.decimal_year);
    for (const geomag::Warning& w : r.warnings) {
      std::string dated = when + ": " + w.text;
      // The date is part of the text, so the same warning for two different dates is kept twice.
      // If both dates are the same, it is listed once.
      if (std::find(warnings.begin(), warnings.end(), dated) == warnings.end())
        warnings.push_back(std::move(dated));
    }
    std::optional<double> sigma;
    // sigma stays absent when the model gives no uncertainty or one that is not finite, and the
    // answer then has null for it.
    if (r.uncertainty && std::isfinite(r.uncertainty->declination_deg))
      sigma = r.uncertainty->declination_deg;
    return std::pair{
        geomag::DatedDeclination{d.decimal_year, r.values.declination_deg, sigma, r.model.key},
        r.model};
  };
  // Each date keeps its own model, because an automatic choice may settle on a different one for
  // each. This call comes first, so the earlier date's warnings lead the list.
  const auto [dThen, modelThen] = declination(then);
  const auto [dNow, modelNow] = declination(now);
  const geomag::CarriedBearing c =
      geomag::CarryBearing(magnetic, dThen, dNow, geomag::kModelValidityYears);
  // How the magnetic bearing's uncertainty was found, in kelvor-cli bearing's words.
  const std::string basisText = format::UncertaintyBasisText(c);
  // An empty text means there is no basis to name; it is written as null, not as an empty string.
  const std::string basis = basisText.empty() ? "null" : format::JsonString(basisText);
  const std::string body =
      JsonObject()
          .Number("latitude", place.latitude_deg)
          .Number("longitude", place.longitude_deg)
          .Raw("date_then", DateJson(then))
          .Number("decimal_year_then", then.decimal_year)
          .Number("height", place.height_m)
          .Text("height_ref", std::string(geomag::HeightReferenceName(place.height_reference)))
          .Raw("model_then", ModelJson(modelThen))
          .Number("magnetic_bearing_then", magnetic)
          .Number("declination_then", dThen.declination_deg)
          .Number("declination_then_uncertainty", dThen.declination_uncertainty_deg)
          .Number("true_bearing", c.true_bearing_deg)
          .Number("true_bearing_uncertainty", c.true_bearing_uncertainty_deg)
          .Raw("date_now", DateJson(now))
          .Number("decimal_year_now", now.decimal_year)
          .Raw("model_now", ModelJson(modelNow))
          .Number("declination_now", dNow.declination_deg)
          .Number("declination_now_uncertainty", dNow.declination_uncertainty_deg)
          .Number("magnetic_bearing", c.magnetic_bearing_deg)
          .Number("magnetic_bearing_uncertainty", c.magnetic_bearing_uncertainty_deg)
          .Raw("magnetic_bearing_uncertainty_basis", basis)
          .Raw("warnings", format::TextsCell(warnings, format::Format::kJson))
          .Done();
  response.set_content(body + "\n", kJson);
}

void Poles(const Service& service, const httplib::Request& request, httplib::Response& response) {
  const RequestDate date = DateParams(request);
  const geomag::PoleSet poles =
      geomag::PolesOn(*service.catalogue(), ModelParam(request), date.decimal_year);
  // Returns a complete JSON object, which is why the poles are added below with Raw and not with
  // Text, which would quote it.
  auto at = [](const geomag::PoleLocation& p) {
    return JsonObject()
        .Number("latitude", p.latitude_deg)
        .Number("longitude", p.longitude_deg)
        .Done();
  };
  std::vector<std::string> warnings;
  // An empty text means that the date needs no warning; the warnings array is written in either
  // case.
  if (std::string w = geomag::ValidityWarning(date.decimal_year, InfoOf(poles.model)); !w.empty())
    warnings.push_back(std::move(w));
  const std::string body = JsonObject()
                               .Raw("date", DateJson(date))
                               .Number("decimal_year", date.decimal_year)
                               .Raw("model", ModelJson(poles.model))
                               .Raw("north_dip_pole", at(poles.north_dip))
                               .Raw("south_dip_pole", at(poles.south_dip))
                               .Raw("north_geomagnetic_pole", at(poles.north_geomagnetic))
                               .Raw("south_geomagnetic_pole", at(poles.south_geomagnetic))
                               .Raw("warnings", format::TextsCell(warnings, format::Format::kJson))
                               .Done();
  response.set_content(body + "\n", kJson);
}

void Geoid(const Service& service, const httplib::Request& request, httplib::Response& response) {
  const double lat = CoordinateOf(RequiredParam(request, "lat"), text::Axis::kLatitude, "lat");
  const double lon = CoordinateOf(RequiredParam(request, "lon"), text::Axis::kLongitude, "lon");
  // Needs only the position: the geoid height depends on neither the date nor the magnetic model.
  const double height = service.catalogue()->GeoidHeight_m(lat, lon);
  response.set_content(format::JsonLine({{"latitude", lat},
                                         {"longitude", lon},
                                         {"geoid_height", height},
                                         {"geoid", std::string("EGM96 15'")},
                                         {"kelvor", std::string(geomag::LibraryVersion())}}),
                       kJson);
}

// Takes no Service, since the conversion needs no model or data file, only the latitude and
// longitude.
void Utm(const httplib::Request& request, httplib::Response& response) {
  const double lat = CoordinateOf(RequiredParam(request, "lat"), text::Axis::kLatitude, "lat");
  const double lon = CoordinateOf(RequiredParam(request, "lon"), text::Axis::kLongitude, "lon");
  const geomag::UtmPosition u = geomag::UtmOf(lat, lon);
  // The zone is passed as a 64-bit integer and the hemisphere character as a string of length one,
  // so that they are written as a number and as text.
  response.set_content(format::JsonLine({{"latitude", lat},
                                         {"longitude", lon},
                                         {"zone", static_cast<std::int64_t>(u.zone)},
                                         {"hemisphere", std::string(1, u.hemisphere)},
                                         {"central_meridian", u.central_meridian_deg},
                                         {"convergence", u.convergence_deg},
                                         {"utm_easting", u.easting_m},
                                         {"utm_northing", u.northing_m},
                                         {"utm_point_scale", u.point_scale},
                                         {"kelvor", std::string(geomag::LibraryVersion())}}),
                       kJson);
}

void Models(const Service& service, httplib::Response& response) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Every inner pair starts with a string, so nlohmann::json reads the braces as an object, and
  // push_back adds it to the array as one element.
  for (const geomag::ModelSummary& m : service.catalogue()->Models())
    list.push_back({{"key", m.key},
                    {"name", m.name},
                    {"epoch", m.epoch_year},
                    {"valid_from", m.valid_from_year},
                    {"valid_until", m.valid_until_year},
                    {"degree", m.degree},
                    {"uncertainty", m.has_uncertainty},
                    {"auto", m.automatic},
                    {"auto_hr", m.high_resolution}});
  const nlohmann::ordered_json body = {{"models", list},
                                       {"kelvor", std::string(geomag::LibraryVersion())}};
  response.set_content(body.dump() + "\n", kJson);
}

}  // namespace

// Adds each endpoint to the server. The handlers run later, on the server's threads, so the
// service must outlive the serving; main keeps both until Serve() has returned.
void RegisterApiV1(httplib::Server& server, const Service& service) {
  // The lambdas copy this pointer; capturing it by reference would leave them with a local
  // variable that is gone when this function returns.
  const Service* s = &service;
  Route(server, "/api/v1/field",
        [s](const httplib::Request& q, httplib::Response& r) { Field(*s, q, r); });
  Route(server, "/api/v1/series",
        [s](const httplib::Request& q, httplib::Response& r) { Series(*s, q, r); });
  Route(server, "/api/v1/grid",
        [s](const httplib::Request& q, httplib::Response& r) { Grid(*s, q, r); });
  Route(server, "/api/v1/bearing",
        [s](const httplib::Request& q, httplib::Response& r) { Bearing(*s, q, r); });
  Route(server, "/api/v1/poles",
        [s](const httplib::Request& q, httplib::Response& r) { Poles(*s, q, r); });
  Route(server, "/api/v1/geoid",
        [s](const httplib::Request& q, httplib::Response& r) { Geoid(*s, q, r); });
  Route(server, "/api/v1/utm", [](const httplib::Request& q, httplib::Response& r) { Utm(q, r); });
  Route(server, "/api/v1/models",
        [s](const httplib::Request&, httplib::Response& r) { Models(*s, r); });
  Route(server, "/api/v1/openapi.json", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(std::string(OpenApiDocument()), kJson);
  });
  // "/?" makes the last slash optional, so /api/v1 and /api/v1/ both show the page.
  Route(server, "/api/v1/?", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(OpenApiPage(), "text/html; charset=utf-8");
  });
  // Anything else under /api/ is no endpoint: a 404 in the API's form, not the web page's.
  Route(server, "/api/.*", [](const httplib::Request& q, httplib::Response&) {
    Refuse("no endpoint " + Echo(q.path) + "; see /api/v1/openapi.json", "not_found", 404);
  });
}

}  // namespace kelvor::server
