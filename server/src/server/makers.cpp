// The model makers' calculator API, /geomag-web/calculators/: a point's declination, every
// element, or one element on a grid, over a range of dates, in the shapes their clients read.
#include <algorithm>
#include <cmath>

#include "kelvor/version.h"
#include "server/results.h"
#include "server/service.h"
#include "text/parse.h"

namespace kelvor::server {
namespace {

using geomag::ModelChoice;
using geomag::Place;

// The parsers below compare letters and model names after this, so "S" and "s" or "WMM" and "wmm"
// count as the same.
std::string Lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a byte of a UTF-8 character
  // can be negative as a plain char; the cast to unsigned char keeps the argument in range.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// lat1 with lat1Hemisphere (N or S), lon1 with lon1Hemisphere (E or W): S and W make the
// value negative.
double HemisphereCoordinate(const httplib::Request& request, const std::string& name,
                            text::Axis axis, const std::optional<double>& fallback) {
  const auto value = Param(request, name);
  if (!value) {
    // The fallback returns before the hemisphere is read because it is a finished, signed value:
    // with lat1=45 and lat1Hemisphere=S the caller passes -45 for an absent lat2, and negating it
    // again would move the point. An empty fallback makes the parameter required.
    if (fallback) return *fallback;
    Refuse("the parameter " + name + " is missing");
  }
  double degrees = CoordinateOf(*value, axis, name);
  const std::string hemisphereName = name + "Hemisphere";
  if (const auto h = Param(request, hemisphereName)) {
    const std::string letter = Lower(std::string(text::Trim(*h)));
    const bool latitude = axis == text::Axis::kLatitude;
    // S and W set the sign through fabs instead of flipping it, so 45 with S and -45 with S both
    // give -45. N and E leave the parsed number as it is.
    if (letter == (latitude ? "s" : "w"))
      degrees = -std::fabs(degrees);
    else if (letter != (latitude ? "n" : "e"))
      Refuse(hemisphereName + " must be " + (latitude ? "N or S" : "E or W") + ", not \"" +
             Echo(*h) + "\"");
  }
  return degrees;
}

// The height: elevation (or elevation1) in elevationUnits K, M or F, above the ellipsoid
// (coordinateSystem D, the default) or mean sea level (M).
Place HeightOf(const httplib::Request& request) {
  // Only the height and its reference are filled in here. PointOf adds the latitude and longitude
  // to the returned Place, while Igrfgrid takes just the height part and supplies its own nodes.
  Place place;
  auto elevation = Param(request, "elevation");
  const auto elevation1 = Param(request, "elevation1");
  if (elevation && elevation1) Refuse("give elevation or elevation1, not both");
  if (!elevation) elevation = elevation1;
  // Without an elevation the height stays 0 and elevationUnits is not looked at. Otherwise each
  // unit is turned into metres, so 1000 with F becomes 304.8; the result tables divide by 1000
  // again and show 0.3048 km.
  double metres = 0;
  if (elevation) {
    const double value = NumberOf(*elevation, "elevation");
    const std::string units = Lower(Param(request, "elevationUnits").value_or("K"));
    if (units == "k")
      metres = value * 1000;
    else if (units == "m")
      metres = value;
    else if (units == "f")
      metres = value * 0.3048;
    else
      Refuse("elevationUnits must be K, M or F, not \"" + Echo(units) + "\"");
  }
  place.height_m = metres;
  const std::string system = Lower(Param(request, "coordinateSystem").value_or("D"));
  if (system == "d")
    place.height_reference = geomag::HeightReference::kEllipsoid;
  else if (system == "m")
    place.height_reference = geomag::HeightReference::kMeanSeaLevel;
  else
    Refuse("coordinateSystem must be D (above the ellipsoid) or M (above mean sea level)");
  return place;
}

// WMM, also the default, names no fixed model but leaves the choice automatic; the other two pin
// one by key. Igrfgrid compares the resolved model's key with "IGRF14", so a change of that name
// here has to be made there too. Nothing is returned after the last line: the function relies on
// Refuse leaving by an exception.
ModelChoice ModelOf(const httplib::Request& request) {
  const std::string model = Lower(Param(request, "model").value_or("WMM"));
  if (model == "wmm") return ModelChoice::Automatic();
  if (model == "wmmhr") return ModelChoice::Named("WMMHR2025");
  if (model == "igrf") return ModelChoice::Named("IGRF14");
  Refuse("model must be WMM, WMMHR or IGRF, not \"" + Echo(model) + "\"");
}

// A whole number of a date's part ("06" is 6).
int DatePart(const std::string& value, const std::string& name) {
  const double v = NumberOf(value, name);
  // Both tests must come before the cast, since converting a double that int cannot hold is
  // undefined. NaN fails the first comparison and infinity the second. A month of 13 passes here
  // and is left to IsValidDate in YearOf.
  if (v != std::trunc(v) || std::fabs(v) > 1e6) Refuse(name + " must be a whole number");
  return static_cast<int>(v);
}

// The decimal year of startYear/startMonth/startDay (or end...): a decimal startYear is the
// date itself; a whole one takes the month and day (1 when absent). nullopt when no year is given.
std::optional<double> YearOf(const httplib::Request& request, const std::string& prefix) {
  const auto year = Param(request, prefix + "Year");
  const auto month = Param(request, prefix + "Month");
  const auto day = Param(request, prefix + "Day");
  if (!year) {
    if (month || day) Refuse(prefix + "Month and " + prefix + "Day need " + prefix + "Year");
    return std::nullopt;
  }
  const double value = NumberOf(*year, prefix + "Year");
  // Written as a negated range so that NaN is refused too. The bounds also make the later cast of
  // the year to int well defined.
  if (!(value >= 1 && value < 10000))
    Refuse(prefix + "Year " + Echo(*year) + " is outside [1, 10000)", "out_of_range");
  // The text is searched for a point as well, because "2025.0" has a whole value but is still a
  // decimal date: it is returned as 2025, and a startMonth beside it is refused. "2025" with
  // startMonth=7 goes on to the calendar branch and means 1 July.
  if (value != std::trunc(value) || year->find('.') != std::string::npos) {
    if (month || day)
      Refuse("a decimal " + prefix + "Year is the date itself: give no " + prefix + "Month or " +
             prefix + "Day with it");
    return value;
  }
  const geomag::CalendarDate date{static_cast<int>(value),
                                  month ? DatePart(*month, prefix + "Month") : 1,
                                  day ? DatePart(*day, prefix + "Day") : 1};
  if (!geomag::IsValidDate(date))
    Refuse("the date " + std::to_string(date.year) + "-" + std::to_string(date.month) + "-" +
               std::to_string(date.day) + " does not exist",
           "invalid_argument");
  return geomag::DecimalYearOf(date);
}

// The decimal years from the start to the end by dateStepSize years, at most kMaxDates.
std::vector<double> DatesOf(const httplib::Request& request) {
  // An absent start is today and an absent end is the start, so a request without dates gets one
  // row for today. An end year alone runs from today to that date, and is refused if it has
  // already passed.
  const double start = YearOf(request, "start").value_or(geomag::DecimalYearOf(Today()));
  const double end = YearOf(request, "end").value_or(start);
  double step = 1;
  if (const auto s = Param(request, "dateStepSize")) step = NumberOf(*s, "dateStepSize");
  // The negated comparison catches NaN as well as zero and negative steps, which would otherwise
  // reach the division below.
  if (!(step > 0)) Refuse("dateStepSize must be a number of years above 0");
  if (end < start) Refuse("the end date is before the start date");
  // The 1e-9 makes up for rounding in the division. From 2025 to 2025.3 by 0.1 the quotient comes
  // out just under 3, and a bare floor would lose the last date; with the allowance steps is 3 and
  // four dates result.
  const double steps = std::floor((end - start) / step + 1e-9);
  // The count is compared as a double before anything is allocated, so a tiny step with a huge or
  // even infinite quotient is refused here instead of filling memory or overflowing an integer.
  if (steps + 1 > static_cast<double>(kMaxDates))
    Refuse("the dates from " + text::Shortest(start) + " to " + text::Shortest(end) + " by " +
               text::Shortest(step) + " years are more than " + std::to_string(kMaxDates) +
               "; choose a longer dateStepSize",
           "out_of_range");
  std::vector<double> years;
  // Each date is computed from the start and not by adding to the previous one, so rounding errors
  // do not build up along the range.
  for (double k = 0; k <= steps; ++k) years.push_back(start + k * step);
  return years;
}

// An empty key list leaves the service open to requests without a key. Otherwise a missing and an
// unknown key both end in status 401, with different texts. The handlers call this after reading
// the format and before parsing the place or computing anything.
void CheckKey(const Service& service, const httplib::Request& request) {
  const std::vector<std::string>& keys = service.options().keys;
  if (keys.empty()) return;
  const auto key = Param(request, "key");
  if (!key || std::find(keys.begin(), keys.end(), *key) == keys.end())
    Refuse(key ? "the key is not valid" : "a key is required (key=...)", "unauthorized", 401);
}

// A date outside the model's validity is no answer here: the makers' service gives none.
void CheckValidity(const geomag::FieldResult& r) {
  // This throws from inside the callers' loops over the dates, before WriteResults is reached, so
  // one date outside the validity refuses the whole request and the rows gathered so far are
  // dropped.
  for (const geomag::Warning& w : r.warnings)
    if (w.code == geomag::Warning::Code::kOutsideValidity) Refuse(w.text, "out_of_range");
}

// Gives the text of the first compass warning in the list, or an empty string for a row without
// one. Other warnings are passed over; the callers have already refused a date outside the
// validity through CheckValidity.
std::string CompassWarning(const geomag::FieldResult& r) {
  for (const geomag::Warning& w : r.warnings)
    if (w.code == geomag::Warning::Code::kCompassCaution ||
        w.code == geomag::Warning::Code::kCompassUnreliable)
      return w.text;
  return {};
}

// H below 6000 nT at a grid node: the compass caution zone, below 2000 nT the blackout zone.
std::string NodeWarning(double h) {
  // A node at exactly 6000 nT has no warning, and one at exactly 2000 nT is in the caution zone.
  // The negated test also returns nothing for NaN. For example, 5400 gives the caution text and
  // 1500 the blackout text.
  if (!(h < 6000)) return {};
  return h < 2000 ? "blackout zone: the horizontal field H = " + text::Shortest(std::round(h)) +
                        " nT is below 2000 nT, a compass is unreliable"
                  : "caution zone: the horizontal field H = " + text::Shortest(std::round(h)) +
                        " nT is below 6000 nT, a compass is sluggish";
}

// These columns and the elevation open each table in this fixed order, and the handlers write
// their rows by position, so a change here needs the same change in the rows. The strings are the
// key, the unit, the unit for XML and the label, as the variable names in Igrfgrid show.
const ResultColumn kDate{"date", "", "", "Date in decimal years"};
const ResultColumn kLatitude{"latitude", "degrees", "degree", "Latitude in decimal Degrees"};
const ResultColumn kLongitude{"longitude", "degrees", "degree", "Longitude in decimal Degrees"};
// The column is built per request because its label depends on the height reference. It is in km
// whatever elevationUnits was, so rows must store height_m / 1000.
ResultColumn ElevationColumn(const Place& p) {
  return {"elevation",
          "km",
          "km",
          p.height_reference == geomag::HeightReference::kEllipsoid ? "Elevation in km GPS"
                                                                    : "Elevation in km MSL",
          "",
          true};
}

// What the two point calculators need from a request once it is checked: one place, at least one
// date in rising order, and the model choice.
struct PointRequest {
  Place place;
  std::vector<double> years;
  ModelChoice choice;
};

PointRequest PointOf(const httplib::Request& request) {
  PointRequest p;
  // HeightOf returns a whole new Place, so it has to run before the coordinates are set; later it
  // would overwrite them. The order of the calls also decides which error a request with several
  // mistakes is told about.
  p.place = HeightOf(request);
  p.place.latitude_deg = HemisphereCoordinate(request, "lat1", text::Axis::kLatitude, {});
  p.place.longitude_deg = HemisphereCoordinate(request, "lon1", text::Axis::kLongitude, {});
  p.choice = ModelOf(request);
  p.years = DatesOf(request);
  return p;
}

// Answers one row per date at a single point, with the declination, its yearly change and its
// uncertainty. The format is read first, so that a bad one is reported before the key or the place
// is examined. The table is written only once all dates have succeeded.
void Declination(const Service& service, const httplib::Request& request,
                 httplib::Response& response) {
  const ResultFormat format = ResultFormatOf(request);
  CheckKey(service, request);
  const PointRequest p = PointOf(request);
  ResultTable table;
  table.version = std::string(geomag::LibraryVersion());
  table.columns = {
      kDate,
      kLatitude,
      kLongitude,
      ElevationColumn(p.place),
      {"declination", "degrees", "degree", "Declination in decimal Degrees"},
      {"declination_sv", "degrees", "degree", "Declination_sv in decimal Degrees", "declnation_sv"},
      {"declination_uncertainty", "degrees", "degree",
       "Declination_uncertainty in decimal Degrees"}};
  geomag::Calculator& calculator = service.CalculatorFor(p.choice);
  for (const double year : p.years) {
    const geomag::FieldResult r = calculator.Compute(p.place, year);
    CheckValidity(r);
    // The table has room for one model name, and the first date supplies it.
    if (table.model.empty()) table.model = r.model.name;
    // NaN marks an uncertainty that the model does not give; the row still needs a value there to
    // stay aligned with the seven columns.
    const double sigma = r.uncertainty ? r.uncertainty->declination_deg : std::nan("");
    table.rows.push_back(
        {{year, p.place.latitude_deg, p.place.longitude_deg, p.place.height_m / 1000,
          r.values.declination_deg, r.values.declination_rate_deg_per_yr, sigma},
         CompassWarning(r)});
  }
  WriteResults(table, format, response);
}

// Works like Declination but gives all seven elements and their yearly changes, without
// uncertainties.
void Igrfwmm(const Service& service, const httplib::Request& request, httplib::Response& response) {
  const ResultFormat format = ResultFormatOf(request);
  CheckKey(service, request);
  const PointRequest p = PointOf(request);
  ResultTable table;
  table.version = std::string(geomag::LibraryVersion());
  table.columns = {kDate, kLatitude, kLongitude, ElevationColumn(p.place)};
  const struct {
    const char* key;
    bool angle;
    const char* label;
  } elements[] = {{"declination", true, "Declination"},
                  {"inclination", true, "Inclination"},
                  {"horintensity", false, "Horizontal Intensity"},
                  {"xcomponent", false, "North Comp"},
                  {"ycomponent", false, "East Comp"},
                  {"zcomponent", false, "Vertical Comp"},
                  {"totalintensity", false, "Total Field"}};
  // Two passes over the same list put the seven values first and the seven yearly changes after
  // them. With the four leading columns that makes 18, and the row below lists its 18 numbers in
  // exactly this order; a new element needs an entry in both halves of the row.
  for (const auto& e : elements)
    table.columns.push_back({e.key, e.angle ? "degrees" : "nanoTesla (nT)",
                             e.angle ? "degree" : "nT",
                             std::string(e.label) + (e.angle ? " in decimal Degrees" : " in nT")});
  for (const auto& e : elements)
    table.columns.push_back(
        {std::string(e.key) + "_sv", e.angle ? "degrees" : "nanoTesla (nT)",
         e.angle ? "degree" : "nT",
         std::string(e.label) + (e.angle ? "_sv in decimal Degrees" : "_sv in nT")});
  geomag::Calculator& calculator = service.CalculatorFor(p.choice);
  for (const double year : p.years) {
    const geomag::FieldResult r = calculator.Compute(p.place, year);
    CheckValidity(r);
    if (table.model.empty()) table.model = r.model.name;
    const geomag::FieldValues& v = r.values;
    table.rows.push_back(
        {{year, p.place.latitude_deg, p.place.longitude_deg, p.place.height_m / 1000,
          v.declination_deg, v.inclination_deg, v.horizontal_intensity_nT, v.north_nT, v.east_nT,
          v.down_nT, v.total_intensity_nT, v.declination_rate_deg_per_yr,
          v.inclination_rate_deg_per_yr, v.horizontal_intensity_rate_nT_per_yr,
          v.north_rate_nT_per_yr, v.east_rate_nT_per_yr, v.down_rate_nT_per_yr,
          v.total_intensity_rate_nT_per_yr},
         CompassWarning(r)});
  }
  WriteResults(table, format, response);
}

// The nodes of one axis from `first` towards `last` by `step` (both included when a step lands
// on the last), in 1e-9 degrees so that 0.1 steps print as the decimals they are.
std::vector<double> AxisOf(double first, double last, double step, const std::string& name,
                           std::size_t maxNodes) {
  // As with the dates, the negated test refuses NaN, and the node count is checked as a double
  // before the vector grows.
  if (!(step > 0)) Refuse(name + " must be a number of degrees above 0");
  // The number of whole steps that fit, plus the first node. From 40 to 39.75 by 0.1 the quotient
  // is about 2.5, giving three nodes, 40, 39.9 and 39.8, and none beyond the end. Equal ends give
  // a single node.
  const double count = std::floor(std::fabs(last - first) / step + 1e-9) + 1;
  if (count > static_cast<double>(maxNodes))
    Refuse("the grid has more than " + std::to_string(maxNodes) +
               " nodes a request may ask for; choose a larger " + name,
           "out_of_range");
  const double sign = last < first ? -1 : 1;
  std::vector<double> nodes;
  // Nodes are multiples of the step from the start, not running sums, and then rounded: from 0 by
  // 0.1 the node at k = 3 would be 0.30000000000000004 and becomes 0.3.
  for (double k = 0; k < count; ++k)
    nodes.push_back(std::round((first + sign * k * step) * 1e9) / 1e9);
  return nodes;
}

// Evaluates one element for each node and date. Unlike the point calculators it computes a whole
// grid per date in one ComputeColumns call, so it tests the model's validity and derives the
// compass warnings itself instead of reading them from a FieldResult.
void Igrfgrid(const Service& service, const httplib::Request& request,
              httplib::Response& response) {
  const ResultFormat format = ResultFormatOf(request);
  CheckKey(service, request);
  const Place heights = HeightOf(request);
  const double north = HemisphereCoordinate(request, "lat1", text::Axis::kLatitude, {});
  // An absent lat2 or lon2 takes the value of lat1 or lon1, which shrinks that axis to one node.
  const double south = HemisphereCoordinate(request, "lat2", text::Axis::kLatitude, north);
  const double west = HemisphereCoordinate(request, "lon1", text::Axis::kLongitude, {});
  const double east = HemisphereCoordinate(request, "lon2", text::Axis::kLongitude, west);
  if (south > north) Refuse("lat1 is the northern-most latitude: lat2 must not be north of it");
  if (east < west) Refuse("lon1 is the western-most longitude: lon2 must not be west of it");
  const auto stepOf = [&](const std::string& name) {
    const auto v = Param(request, name);
    return v ? NumberOf(*v, name) : 1.0;
  };
  // Latitudes run southwards from lat1 and longitudes eastwards from lon1, so the rows of each
  // date start at the north-west corner. Each axis is limited separately before the two are
  // multiplied.
  const std::vector<double> lats =
      AxisOf(north, south, stepOf("latStepSize"), "latStepSize", service.options().max_grid_nodes);
  const std::vector<double> lons =
      AxisOf(west, east, stepOf("lonStepSize"), "lonStepSize", service.options().max_grid_nodes);
  const std::string component = Lower(Param(request, "magneticComponent").value_or("d"));
  // Ties each request letter to the quantity to compute, its uncertainty and the column names. The
  // pointer found below refers into this local array and is used until the end of the function.
  const struct {
    const char* letter;
    geomag::Quantity quantity, sigma;
    const char* key;
    bool angle;
    const char* label;
  } components[] = {
      {"d", geomag::Quantity::kDeclination, geomag::Quantity::kDeclinationUncertainty,
       "declination", true, "Declination"},
      {"i", geomag::Quantity::kInclination, geomag::Quantity::kInclinationUncertainty,
       "inclination", true, "Inclination"},
      {"x", geomag::Quantity::kNorth, geomag::Quantity::kNorthUncertainty, "xcomponent", false,
       "North Comp"},
      {"y", geomag::Quantity::kEast, geomag::Quantity::kEastUncertainty, "ycomponent", false,
       "East Comp"},
      {"z", geomag::Quantity::kDown, geomag::Quantity::kDownUncertainty, "zcomponent", false,
       "Vertical Comp"},
      {"h", geomag::Quantity::kHorizontalIntensity,
       geomag::Quantity::kHorizontalIntensityUncertainty, "horintensity", false,
       "Horizontal Intensity"},
      {"f", geomag::Quantity::kTotalIntensity, geomag::Quantity::kTotalIntensityUncertainty,
       "totalintensity", false, "Total Field"}};
  const auto* c = std::find_if(std::begin(components), std::end(components),
                               [&](const auto& e) { return component == e.letter; });
  if (c == std::end(components))
    Refuse("magneticComponent must be one of d, i, x, y, z, h, f, not \"" + Echo(component) + "\"");
  const ModelChoice choice = ModelOf(request);
  const std::vector<double> years = DatesOf(request);
  const std::size_t nodes = lats.size() * lons.size();
  // The limit covers nodes times dates, since each pair becomes a row: 181 latitudes by 361
  // longitudes on 3 dates count as 196023. The product is formed in double so that it cannot wrap
  // around and slip under the limit.
  if (static_cast<double>(nodes) * static_cast<double>(years.size()) >
      static_cast<double>(service.options().max_grid_nodes))
    Refuse("the grid's " + std::to_string(nodes) + " nodes on " + std::to_string(years.size()) +
               " dates are more than the " + std::to_string(service.options().max_grid_nodes) +
               " a request may ask for",
           "out_of_range");

  ResultTable table;
  table.version = std::string(geomag::LibraryVersion());
  const std::string unit = c->angle ? "degrees" : "nanoTesla (nT)";
  const std::string xmlUnit = c->angle ? "degree" : "nT";
  const std::string csvUnit = c->angle ? " in decimal Degrees" : " in nT";
  table.columns = {kDate,
                   kLatitude,
                   kLongitude,
                   ElevationColumn(heights),
                   {c->key, unit, xmlUnit, c->label + csvUnit},
                   {std::string(c->key) + "_uncertainty", unit, xmlUnit,
                    std::string(c->label) + "_uncertainty" + csvUnit}};
  std::vector<double> latitudes, longitudes;
  latitudes.reserve(nodes);
  longitudes.reserve(nodes);
  // Spreads the two axes into parallel arrays with longitude varying fastest. With 4 longitudes,
  // index 5 is the second latitude and the second longitude. The result arrays below use the same
  // index.
  for (const double lat : lats)
    for (const double lon : lons) {
      latitudes.push_back(lat);
      longitudes.push_back(lon);
    }
  // One set of buffers serves all dates; each date's numbers are copied into rows before the next
  // date overwrites them.
  std::vector<double> value(nodes), sigma(nodes), h(nodes);
  table.rows.reserve(nodes * years.size());
  for (const double year : years) {
    // The model is resolved anew for each date, since an automatic choice depends on it. The
    // validity interval excludes its end, except that IGRF14 is also accepted on the end itself. A
    // refusal here comes before that date's grid is computed.
    const geomag::ModelSummary model = service.catalogue()->ModelOn(choice, year);
    if (!(year >= model.valid_from_year && year < model.valid_until_year) &&
        !(model.key == "IGRF14" && year == model.valid_until_year))
      Refuse("the date " + text::Shortest(year) + " is outside the validity of " + model.name +
                 " (" + text::Shortest(model.valid_from_year) + " to " +
                 text::Shortest(model.valid_until_year) + ")",
             "out_of_range");
    if (table.model.empty()) table.model = model.name;
    // H is requested whatever element was asked for, because NodeWarning needs it at each node.
    std::vector<geomag::ColumnOutput> outputs = {{c->quantity, value},
                                                 {geomag::Quantity::kHorizontalIntensity, h}};
    if (model.has_uncertainty) outputs.push_back({c->sigma, sigma});
    // Resets the uncertainties to NaN before the computation. When the model has none, sigma is
    // not among the outputs and the rows keep NaN instead of the zeros it was created with or an
    // earlier date's numbers.
    std::fill(sigma.begin(), sigma.end(), std::nan(""));
    const double height = heights.height_m;
    geomag::ColumnOptions options;
    options.threads = service.options().grid_threads;
    // The coordinate arrays hold one entry per node, while the height and the date are passed as
    // single values through pointers to local variables.
    geomag::ComputeColumns(
        service.catalogue(), choice,
        {latitudes, longitudes, {&height, 1}, {&year, 1}, heights.height_reference}, outputs,
        options);
    for (std::size_t i = 0; i < nodes; ++i)
      table.rows.push_back({{year, latitudes[i], longitudes[i], height / 1000, value[i], sigma[i]},
                            NodeWarning(h[i])});
  }
  WriteResults(table, format, response);
}

// The handler holds a reference to the service, which must therefore outlive the server's use of
// the route. The same handler answers GET and POST.
void Route(httplib::Server& server, const std::string& path, const Service& service,
           void (*fn)(const Service&, const httplib::Request&, httplib::Response&)) {
  // An error is written in the format asked for, or as HTML when that is what is wrong.
  auto handler = [&service, fn](const httplib::Request& q, httplib::Response& r) {
    ResultFormat format = ResultFormat::kHtml;
    try {
      // A failure is swallowed here because fn reads the format again as its first step. The same
      // error is then thrown inside Guarded, which hands it to the writer with the format still
      // set to HTML.
      format = ResultFormatOf(q);
    } catch (const RequestError&) {
    }
    Guarded([&](const httplib::Request& q2, httplib::Response& r2) { fn(service, q2, r2); },
            [format](const RequestError& e, httplib::Response& r2) {
              WriteResultError(e, format, r2);
            })(q, r);
  };
  server.Get(path, handler);
  server.Post(path, handler);
}

}  // namespace

// httplib matches these paths as regular expressions against the whole path, so the closing "/?"
// accepts an address with or without a final slash.
void RegisterMakersApi(httplib::Server& server, const Service& service) {
  Route(server, "/geomag-web/calculators/calculateDeclination/?", service, Declination);
  Route(server, "/geomag-web/calculators/calculateIgrfwmm/?", service, Igrfwmm);
  Route(server, "/geomag-web/calculators/calculateIgrfgrid/?", service, Igrfgrid);
}

}  // namespace kelvor::server
