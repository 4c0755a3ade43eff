/*
 * Turns numbers, texts and whole results into CSV rows, JSON lines or a page of plain text. A
 * record goes through AppendRecord, which visits each value and hands it to a RowWriter;
 * FieldRowFormatter drives the same RowWriter directly and keeps the cells that repeat from row to
 * row ready made. Both routes share the cell functions, so they give the same text for the same
 * values. The batch route relies on the order of FieldKeys, whose positions Append uses as fixed
 * indices. FieldText stands apart and lays out its lines with printf-style rounding.
 */
#include "format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "kelvor_version.h"

namespace kelvor::cli {
namespace {

std::string CsvCell(std::string_view text) {
  // White space at either end is quoted: a reader trims it from unquoted cells.
  constexpr std::string_view kBlank = " \t\v\f";
  // A comma, quote or line break would split or end an unquoted cell. The empty test guards
  // front() and back(), which need at least one character; an empty text stays an empty, unquoted
  // cell.
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (kBlank.find(text.front()) != std::string_view::npos ||
                                        kBlank.find(text.back()) != std::string_view::npos));
  if (!quote) return std::string(text);
  std::string cell = "\"";
  for (const char c : text) {
    // A quote inside the cell is doubled, so say "hi" becomes "say ""hi""".
    if (c == '"') cell += '"';
    cell += c;
  }
  return cell + '"';
}

std::string JoinTexts(const std::vector<std::string>& texts) {
  std::string joined;
  // The separator goes in only once joined holds something: {"a", "b"} gives "a; b", and an empty
  // list gives an empty text.
  for (const auto& text : texts) joined += (joined.empty() ? "" : "; ") + text;
  return joined;
}

// Text as a JSON string; bytes that are not UTF-8 (a model name read from a file) become U+FFFD
// instead of making the output invalid.
std::string JsonString(const std::string& text) {
  // The -1 keeps the result on one line and false leaves UTF-8 characters as they are. Line breaks
  // inside the text are escaped by dump, so they cannot split a JSON line.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonArray(const std::vector<std::string>& texts) {
  std::string array = "[";
  // The opening bracket already counts as one character, so a size above 1 means that an element
  // is there and a comma is due.
  for (const auto& text : texts) array += (array.size() > 1 ? "," : "") + JsonString(text);
  return array + "]";
}

// The epoch is a bare JSON number. KELVOR_VERSION is joined to its neighbours at compile time and
// not escaped, so it must be a string literal without quotes or backslashes in its text.
std::string JsonModel(const ModelInfo& model) {
  return "{\"name\":" + JsonString(model.name) + ",\"epoch\":" + Shortest(model.epoch) +
         ",\"kelvor\":\"" KELVOR_VERSION "\"}";
}

}  // namespace

// Only kJson is told apart; kText takes the CSV path, here and in the next two functions.
std::string TextCell(const std::string& text, Format format) {
  return format == Format::kJson ? JsonString(text) : CsvCell(text);
}

std::string TextsCell(const std::vector<std::string>& texts, Format format) {
  return format == Format::kJson ? JsonArray(texts) : CsvCell(JoinTexts(texts));
}

std::string ModelCell(const ModelInfo& model, Format format) {
  return format == Format::kJson ? JsonModel(model) : CsvCell(ModelDescription(model));
}

// Keeps a reference to out, which must outlive the writer. Part of a row may still sit in
// m_buffer, so out is complete only after End.
RowWriter::RowWriter(std::string& out, Format format)
    : m_out(out), m_json(format == Format::kJson), m_p(m_buffer) {}

// Writes what stands before a value and leaves room for a number after it. Of the 32 spare bytes
// at most 4 go to the separator, quotes and colon and 24 to the number, which leaves 4 for what
// End adds. With a buffer of 512 bytes this holds for keys of up to 480 characters.
void RowWriter::Begin(std::string_view key) {
  // Room for the key with its punctuation and the longest shortest-form double (24 characters).
  if (static_cast<std::size_t>(std::end(m_buffer) - m_p) < key.size() + 32) Flush();
  if (m_json) {
    *m_p++ = m_first ? '{' : ',';
    *m_p++ = '"';
    // Keys are the program's own identifiers (letters, digits, '_'): nothing to escape.
    m_p = std::copy(key.begin(), key.end(), m_p);
    *m_p++ = '"';
    *m_p++ = ':';
  } else if (!m_first) {
    *m_p++ = ',';
  }
  m_first = false;
}

void RowWriter::Flush() {
  m_out.append(m_buffer, m_p);
  m_p = m_buffer;
}

void RowWriter::Number(std::string_view key, double value) {
  // Must come before to_chars: it may flush and so move m_p, and it reserves the bytes the number
  // needs, which is why the error code is not looked at.
  Begin(key);
  // Numbers are written in the shortest form that reads back, in CSV and JSON alike.
  m_p = std::to_chars(m_p, std::end(m_buffer), value).ptr;
}

void RowWriter::Formatted(std::string_view key, std::string_view text) {
  Begin(key);
  // The separator and key must reach out before the text does. The text then bypasses the buffer,
  // so its length is not bound by the buffer's size.
  Flush();
  m_out += text;
}

void RowWriter::End() {
  if (m_json) {
    // No value was written, so Begin has not put down the opening brace. An empty record becomes
    // "{}" in JSON and a bare line end in CSV.
    if (m_first) *m_p++ = '{';
    *m_p++ = '}';
  }
  *m_p++ = '\n';
  Flush();
  // Lets the same writer start another row without a leading comma.
  m_first = true;
}

namespace {

// Appends one record as a CSV row or a JSON line.
void AppendRecord(std::string& out, const Record& record, Format format) {
  RowWriter row(out, format);
  for (const auto& entry : record) {
    // Holds one overload for each type in Value; a type added there needs its own here.
    struct Visitor {
      RowWriter& row;
      std::string_view key;
      Format format;
      void operator()(double v) const { row.Number(key, v); }
      // Integers do not go through Number, since a double cannot hold each integer above 2^53:
      // 9007199254740993 would come out as 9007199254740992.
      void operator()(std::int64_t v) const { row.Formatted(key, std::to_string(v)); }
      void operator()(const std::string& v) const { row.Formatted(key, TextCell(v, format)); }
      void operator()(const std::vector<std::string>& v) const {
        row.Formatted(key, TextsCell(v, format));
      }
      void operator()(const ModelInfo& v) const { row.Formatted(key, ModelCell(v, format)); }
    };
    std::visit(Visitor{row, entry.key, format}, entry.value);
  }
  row.End();
}

// A signed number with `decimals` places, right-aligned in `width` characters.
std::string Column(double value, int decimals, int width) {
  // The width is a minimum: -3.5 with 2 decimals in 9 characters gets four leading spaces, while a
  // number longer than the width pushes the rest of its line to the right.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  return buffer;
}

std::string Signed(double value, int decimals) {
  char buffer[64];
  // The + flag writes the sign of positive values too: 1.5 with 4 decimals is "+1.5000".
  std::snprintf(buffer, sizeof buffer, "%+.*f", decimals, value);
  return buffer;
}

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

void AppendShortest(std::string& out, double value) {
  char buffer[64];
  // Without a precision argument to_chars picks the shortest digits that read back, at most 24
  // characters for a double, so 64 bytes are ample.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) {
    out += "nan";
    return;
  }
  out.append(buffer, end);
}

std::string PlainDecimal(double value) {
  // Negative zero compares equal to 0, so the assignment drops its sign, which to_chars would
  // otherwise print.
  if (value == 0) value = 0;  // -0 as 0
  // A double's plain form has at most 309 digits before the point and 1074 after it.
  char buffer[1100];
  const auto [end, ec] = std::to_chars(buffer, std::end(buffer), value, std::chars_format::fixed);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

std::string PlainDecimal(double value, int digits) {
  // Rounded in decimal by to_chars (not printf, which follows the locale), then read back.
  char buffer[64];
  // Scientific form has one digit before the point, hence digits - 1 after it. 1234.5 at 3 digits
  // becomes "1.23e+03", reads back as 1230 and is printed as "1230". A digits value below 1 counts
  // as 1.
  const auto [end, ec] = std::to_chars(buffer, std::end(buffer), value,
                                       std::chars_format::scientific, std::max(0, digits - 1));
  double rounded = value;
  // If the digits asked for do not fit the buffer, rounded keeps the unrounded value.
  if (ec == std::errc()) std::from_chars(buffer, end, rounded);
  return PlainDecimal(rounded);
}

std::string IsoDate(const Day& day) {
  return std::to_string(day.year) + "-" + TwoDigits(day.month) + "-" + TwoDigits(day.day);
}

std::string Shortest(double value) {
  std::string text;
  AppendShortest(text, value);
  return text;
}

std::string Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string FormatDms(double degrees, Axis axis) {
  // The sign is read here because fabs drops it below; zero counts as north or east.
  const char hemisphere =
      axis == Axis::kLatitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
  // Rounded once, to tenths of a second, so that 59.96" never shows as 60.0".
  const long tenths = std::lround(std::fabs(degrees) * 36000.0);
  // A degree has 36000 tenths of a second and a minute 600. For 10.99999 degrees the product
  // 395999.64 rounds to 396000, which splits into 11 degrees, 0 minutes and 0.0 seconds, so the
  // carry reaches the degrees.
  const long d = tenths / 36000;
  const long m = (tenths / 600) % 60;
  const double s = static_cast<double>(tenths % 600) / 10.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%ld\u00b0%02ld'%04.1f\" %c", d, m, s, hemisphere);
  return buffer;
}

std::string ModelDescription(const ModelInfo& model) {
  return model.name + " (epoch " + Shortest(model.epoch) + ", Kelvor " + KELVOR_VERSION + ")";
}

std::string CsvHeader(const Record& record) {
  std::string row;
  for (const auto& entry : record) {
    if (!row.empty()) row += ',';
    // Keys go in unquoted, so they must not contain commas, quotes or line breaks.
    row += entry.key;
  }
  return row + '\n';
}

std::string CsvRow(const Record& record) {
  std::string row;
  AppendRecord(row, record, Format::kCsv);
  return row;
}

std::string JsonLine(const Record& record) {
  std::string line;
  AppendRecord(line, record, Format::kJson);
  return line;
}

const std::vector<std::string_view>& FieldKeys() {
  // Built on the first call and shared afterwards. FieldRowFormatter::Append addresses these by
  // position, so a key moved, added or removed here needs the same change there.
  static const std::vector<std::string_view> keys = {
      "latitude",
      "longitude",
      "height",
      "height_ref",
      "decimal_year",
      "declination",
      "inclination",
      "total_intensity",
      "horizontal_intensity",
      "north",
      "east",
      "down",
      "grid_variation",
      "declination_rate",
      "inclination_rate",
      "total_intensity_rate",
      "horizontal_intensity_rate",
      "north_rate",
      "east_rate",
      "down_rate",
      "grid_variation_rate",
      "geoid_height",
      "model",
      "warnings",
  };
  return keys;
}

std::string FieldCsvHeader() {
  std::string row;
  for (const auto key : FieldKeys()) {
    if (!row.empty()) row += ',';
    row += key;
  }
  return row + '\n';
}

FieldRowFormatter::FieldRowFormatter(Format format) : m_format(format) {
  // The two height reference cells are made once, up front. The enum's value is the array index,
  // so it must be 0 or 1.
  for (const HeightRef ref : {HeightRef::kMeanSeaLevel, HeightRef::kEllipsoid})
    m_heightRefCells[static_cast<int>(ref)] = TextCell(std::string(HeightRefName(ref)), format);
}

void FieldRowFormatter::Append(std::string& out, const FieldRecord& field) {
  const auto& keys = FieldKeys();
  const PointInput& in = field.input;
  const FieldElements& e = field.result.elements;
  RowWriter row(out, m_format);
  row.Number(keys[0], in.latitude);
  row.Number(keys[1], in.longitude);
  row.Number(keys[2], in.height);
  row.Formatted(keys[3], m_heightRefCells[static_cast<int>(in.height_ref)]);
  row.Number(keys[4], in.decimal_year);
  // The sixteen elements take keys 5 to 20, so this list must keep the order of FieldKeys;
  // geoid_height follows at 21.
  std::size_t key = 5;
  for (const double value :
       {e.declination, e.inclination, e.total_intensity, e.horizontal_intensity, e.north, e.east,
        e.down, e.grid_variation, e.declination_rate, e.inclination_rate, e.total_intensity_rate,
        e.horizontal_intensity_rate, e.north_rate, e.east_rate, e.down_rate, e.grid_variation_rate})
    row.Number(keys[key++], value);
  row.Number(keys[21], field.result.geoid_height);
  // Name and epoch are the only model fields the cell shows, so a change in others does not call
  // for a new one. m_hasModel forces the first row to make its cell. Since this writes members,
  // threads must not share a formatter without a lock.
  if (!m_hasModel || field.model.name != m_model.name || field.model.epoch != m_model.epoch) {
    m_model = field.model;
    m_hasModel = true;
    m_modelCell = ModelCell(field.model, m_format);
  }
  row.Formatted(keys[22], m_modelCell);
  row.Formatted(keys[23], TextsCell(field.result.warnings, m_format));
  row.End();
}

std::string FieldText(const FieldRecord& field) {
  const FieldElements& e = field.result.elements;
  const PointInput& in = field.input;
  std::string text;
  // The degrees, minutes and seconds use the normalized longitude, while the decimal pair in
  // brackets repeats the input as it was given.
  text += "Magnetic field at " + FormatDms(in.latitude, Axis::kLatitude) + ", " +
          FormatDms(NormalizeLongitude(in.longitude), Axis::kLongitude) + "  (" +
          Shortest(in.latitude) + ", " + Shortest(in.longitude) + ")\n\n";

  // label, symbol, value, unit, yearly change, its unit; values in the published tables'
  // precision (0.01 degree, 0.1 nT), angular rates to 0.001 degree a year.
  struct Row {
    const char* label;
    const char* symbol;
    double value;
    bool angle;
    double rate;
  };
  const Row rows[] = {
      {"Declination", "D", e.declination, true, e.declination_rate},
      {"Inclination", "I", e.inclination, true, e.inclination_rate},
      {"Total intensity", "F", e.total_intensity, false, e.total_intensity_rate},
      {"Horizontal intensity", "H", e.horizontal_intensity, false, e.horizontal_intensity_rate},
      {"North component", "X", e.north, false, e.north_rate},
      {"East component", "Y", e.east, false, e.east_rate},
      {"Down component", "Z", e.down, false, e.down_rate},
      {"Grid variation", "GV", e.grid_variation, true, e.grid_variation_rate},
  };
  char line[160];
  std::snprintf(line, sizeof line, "  %-22s %-3s %12s      %s\n", "Element", "", "Value",
                "Yearly change");
  text += line;
  for (const Row& row : rows) {
    // The degree sign is added after padding because printf widths count bytes and it takes two in
    // UTF-8. Its two trailing spaces match the three columns of " nT", which keeps the yearly
    // changes aligned.
    const std::string value =
        row.angle ? Column(row.value, 2, 9) + "\u00b0  " : Column(row.value, 1, 9) + " nT";
    const std::string rate =
        row.angle ? Column(row.rate, 3, 8) + "\u00b0/yr" : Column(row.rate, 1, 8) + " nT/yr";
    std::snprintf(line, sizeof line, "  %-22s %-3s %s      %s\n", row.label, row.symbol,
                  value.c_str(), rate.c_str());
    text += line;
  }
  text += '\n';

  const GridReference& grid = field.result.grid;
  std::string gridText;
  switch (grid.kind) {
    case GridReference::Kind::kUtm:
      gridText = "UTM zone " + std::to_string(grid.zone) + grid.hemisphere + ", convergence " +
                 Signed(grid.convergence, 4) + "\u00b0 (GV = D - convergence, between 55\u00b0 S " +
                 "and 55\u00b0 N)";
      break;
    case GridReference::Kind::kPolarNorth:
      gridText =
          "polar grid north of 55\u00b0 N, grid north along the Greenwich meridian "
          "(GV = D - longitude)";
      break;
    case GridReference::Kind::kPolarSouth:
      gridText =
          "polar grid south of 55\u00b0 S, grid north along the Greenwich meridian "
          "(GV = D + longitude)";
      break;
  }

  std::string dateText;
  // A calendar date gets its derived decimal year rounded to 4 places; a year given directly is
  // shown with all its digits.
  if (field.date)
    dateText = IsoDate(*field.date) + ", decimal year " + Fixed(in.decimal_year, 4);
  else
    dateText = "decimal year " + Shortest(in.decimal_year);

  std::string heightText = Shortest(in.height) + " m above ";
  // The ellipsoid height is the sum of both: 100 m with a geoid height of -17.25 m is shown as
  // 82.75 m.
  if (in.height_ref == HeightRef::kMeanSeaLevel)
    heightText += "mean sea level; EGM96 geoid height " + Fixed(field.result.geoid_height, 2) +
                  " m applied, " + Fixed(in.height + field.result.geoid_height, 2) +
                  " m above the WGS 84 ellipsoid";
  else
    heightText += "the WGS 84 ellipsoid (no geoid height applied)";

  // Only the padded label passes through line; the value is appended as a string, so the 160-byte
  // buffer cannot cut it.
  const auto fact = [&](const char* label, const std::string& value) {
    std::snprintf(line, sizeof line, "  %-10s ", label);
    text += line + value + '\n';
  };
  fact("Grid", gridText);
  fact("Date", dateText);
  fact("Height", heightText);
  fact("Model", field.model.name + ", epoch " + Shortest(field.model.epoch) + ", valid " +
                    Shortest(field.model.epoch) + " to " + Shortest(field.model.valid_until));
  fact("Kelvor", KELVOR_VERSION);
  return text;
}

}  // namespace kelvor::cli
