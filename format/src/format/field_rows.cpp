/*
 * Writes one field record either as a machine's row or as a person's text. For rows,
 * FieldRowFormatter gathers the numbers that change from point to point, has their shortest digits
 * found in one call, and passes the cells to a RowWriter in the order of FieldKeys, which the CSV
 * header uses too. It keeps the model's cell and the repeated numbers between rows, so Append
 * changes the formatter and one object must not serve two threads at once. For people, FieldText
 * sets the table of elements above a list of labelled facts, whose wording comes from the helpers
 * at the top. Both forms walk the shared table of Elements().
 */
#include "format/field_rows.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "geomag/elements.h"
#include "kelvor/version.h"

namespace kelvor::format {
namespace {

// A signed number with `decimals` places, right-aligned in `width` characters; "—" for a value
// that is not finite (undefined: a rate or an uncertainty in the blackout zone).
std::string Column(double value, int decimals, int width) {
  // printf pads by bytes, and the dash has three of them in one column, so its padding is written
  // apart: a width of 9 gives eight spaces and the dash.
  char buffer[64];
  if (!std::isfinite(value))
    std::snprintf(buffer, sizeof buffer, "%*s\u2014", width > 1 ? width - 1 : 0, "");
  else
    std::snprintf(buffer, sizeof buffer, "%*.*f", width, decimals, value);
  return buffer;
}

// The plus sign is written too: 1.5 with four decimals gives "+1.5000".
std::string Signed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%+.*f", decimals, value);
  return buffer;
}

// The uncertainty keys, from the one table of elements: its one-sigma entries, in its order, each
// beside the element it belongs to ("declination_uncertainty" beside "declination").
const std::vector<UncertaintyKey>& UncertaintyKeyTable() {
  // Built on the first call and kept for the whole run. Both names are views into the text of
  // MappedElements(), which has to outlive the list. The suffix is cut by its length without a
  // comparison, so a one-sigma entry's name must end in it: "declination_uncertainty" has 23
  // characters, less 12 leaves "declination".
  static const std::vector<UncertaintyKey> keys = [] {
    constexpr std::string_view kSuffix = "_uncertainty";
    std::vector<UncertaintyKey> list;
    for (const ElementInfo& e : MappedElements())
      if (e.sigma != nullptr)
        list.push_back({e.name, e.name.substr(0, e.name.size() - kSuffix.size()), e.sigma});
    return list;
  }();
  return keys;
}

// The uncertainty column of an element's line: "± 0.37°" or "± 137.0 nT" in the value's
// precision, "—" where none is claimed (u is nullopt, or its value is undefined), blank for an
// element without one.
std::string UncertaintyColumn(const ElementInfo& element,
                              const std::optional<FieldUncertainty>& u) {
  for (const UncertaintyKey& key : UncertaintyKeyTable()) {
    if (key.element != element.name) continue;
    // NaN stands for a missing uncertainty as well, so that the one test for a finite value below
    // covers both cases that print a dash.
    const double sigma = u ? (*u).*key.value : std::nan("");
    std::string text = "\u2014";
    std::size_t columns = 1;  // "—" is one column, three bytes
    if (std::isfinite(sigma)) {
      text = element.IsAngle() ? "\u00b1 " + Fixed(sigma, 2) + "\u00b0"
                               : "\u00b1 " + Fixed(sigma, 1) + " nT";
      // "±" and "°" are one column each, two bytes.
      columns = text.size() - (element.IsAngle() ? 2 : 1);
    }
    // Right-aligned in 9 columns, then the two of the unit's place an angle leaves blank.
    if (element.IsAngle() || !std::isfinite(sigma)) text += "  ", columns += 2;
    // Both units come to 11 columns. "± 0.37°" is 9 bytes and 7 columns, 9 with the two blanks, so
    // two spaces go in front; "± 137.0 nT" is 11 bytes and 10 columns, so one does. The comparison
    // keeps the unsigned subtraction from wrapping when a value is wider.
    return std::string(columns < 11 ? 11 - columns : 0, ' ') + text;
  }
  return std::string(11, ' ');
}

// The element lines of the text: each value with its uncertainty (when the model has one, "—"
// where it claims none) and its yearly change, in the published tables' precision (0.01 degree,
// 0.1 nT), angular rates to 0.001 degree a year ("—" where they are undefined).
std::string ElementLines(const FieldElements& e, const std::optional<FieldUncertainty>& u,
                         bool withheld) {
  // A withheld uncertainty still gets its column, filled with dashes, so the reader sees that the
  // model has one but does not claim it here.
  const bool column = u || withheld;
  char line[200];
  // The 12 columns of "Value" are the 9 of the number and 3 for its unit: " nT", or the degree
  // sign and two blanks.
  std::snprintf(line, sizeof line, "  %-22s %-3s %12s%s      %s\n", "Element", "", "Value",
                column ? "  Uncertainty" : "", "Yearly change");
  std::string text = line;
  for (const ElementInfo& element : Elements()) {
    // An element without a rate gets no line; a rate is printed in the last column of the element
    // it belongs to.
    const ElementInfo* rate = RateOf(element);
    if (rate == nullptr) continue;
    const bool angle = element.IsAngle();
    std::string value =
        angle ? Column(element.Of(e), 2, 9) + "\u00b0  " : Column(element.Of(e), 1, 9) + " nT";
    if (column) value += " " + UncertaintyColumn(element, u);
    const double change_value = rate->Of(e);
    // The finite test comes first, so that an undefined rate is a bare dash without a unit.
    const std::string change = !std::isfinite(change_value) ? Column(change_value, 3, 8)
                               : angle ? Column(change_value, 3, 8) + "\u00b0/yr"
                                       : Column(change_value, 1, 8) + " nT/yr";
    // The copies to std::string give printf the terminating zero that a string_view does not
    // promise; they live until the call returns.
    std::snprintf(line, sizeof line, "  %-22s %-3s %s      %s\n",
                  std::string(element.label).c_str(), std::string(element.symbol).c_str(),
                  value.c_str(), change.c_str());
    text += line;
  }
  return text;
}

std::string UncertaintyText(const FieldRecord& field) {
  // Has to come first: with the uncertainty withheld, the choice below could report that the model
  // has no published one. This return also leaves out the remark on a weak H.
  if (field.result.uncertainty_withheld)
    return "none claimed: the date is outside the validity of " + field.model.name;
  std::string text =
      field.result.uncertainty
          ? "one sigma, from the model's published error model (global averages; D's grows as H "
            "shrinks)"
          : "no published uncertainty for " + field.model.name;
  // The remark follows either text. The part about D's uncertainty is added only where the record
  // has an uncertainty, since otherwise there is none to call undefined.
  if (field.result.elements.horizontal_intensity < kDeclinationBlackoutNt)
    text += "; H is below " + Shortest(kDeclinationBlackoutNt) +
            " nT: " + (field.result.uncertainty ? "D's uncertainty is undefined and " : "") +
            "D's and GV's yearly changes are not given";
  return text;
}

std::string GeomagneticText(const PolePosition& p) {
  return "latitude " + Fixed(p.latitude, 2) + "\u00b0, longitude " + Fixed(p.longitude, 2) +
         "\u00b0 (centred dipole of the model)";
}

// The formula in each text tells the reader how GV follows from D for that grid, so it must agree
// with the way the grid variation is computed.
std::string GridText(const GridReference& grid) {
  switch (grid.kind) {
    case GridReference::Kind::kUtm:
      return "UTM zone " + std::to_string(grid.zone) + grid.hemisphere + ", convergence " +
             Signed(grid.convergence, 4) + "\u00b0 (GV = D - convergence, between 55\u00b0 S " +
             "and 55\u00b0 N)";
    case GridReference::Kind::kPolarNorth:
      return "polar grid north of 55\u00b0 N, grid north along the Greenwich meridian "
             "(GV = D - longitude)";
    case GridReference::Kind::kPolarSouth:
      return "polar grid south of 55\u00b0 S, grid north along the Greenwich meridian "
             "(GV = D + longitude)";
  }
  return {};
}

// Height above the ellipsoid is height above sea level plus geoid height: 100 m with a geoid
// height of 45.5 m reads 145.50 m. For a height already above the ellipsoid, geoidHeight is not
// used.
std::string HeightText(const PointInput& in, double geoidHeight) {
  std::string text = ReadableNumber(in.height) + " m above ";
  if (in.height_ref != HeightRef::kMeanSeaLevel)
    return text + "the WGS 84 ellipsoid (no geoid height applied)";
  return text + "mean sea level; EGM96 geoid height " + Fixed(geoidHeight, 2) + " m applied, " +
         Fixed(in.height + geoidHeight, 2) + " m above the WGS 84 ellipsoid";
}

}  // namespace

std::span<const UncertaintyKey> UncertaintyKeys() {
  return UncertaintyKeyTable();
}

// FieldRowFormatter::Write spells out the same order by hand. A CSV row carries no keys, so a
// change made in one of the two alone puts values under the wrong heading.
const std::vector<std::string_view>& FieldKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> list = {field_key::kLatitude, field_key::kLongitude,
                                          field_key::kHeight, field_key::kHeightRef,
                                          field_key::kDecimalYear};
    for (const ElementInfo& element : Elements()) list.push_back(element.name);
    for (const auto key : {field_key::kGeoidHeight, field_key::kModel, field_key::kWarnings,
                           field_key::kGeomagneticLatitude, field_key::kGeomagneticLongitude})
      list.push_back(key);
    for (const UncertaintyKey& key : UncertaintyKeyTable()) list.push_back(key.key);
    return list;
  }();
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

// The view points into this object's own buffer and holds until a call with another value. m_set
// is needed because m_bits starts as the bits of 0.0: without it, a first value of 0 would pass
// for the last one and give an empty text. Comparing bits also lets a repeated NaN match itself.
std::string_view FieldRowFormatter::RepeatedNumber::Text(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);  // -0 and 0 have texts of their own
  if (!m_set || bits != m_bits) {
    m_bits = bits;
    m_set = true;
    m_length = static_cast<std::uint8_t>(WriteShortest(m_text, value) - m_text);
  }
  return {m_text, m_length};
}

// The digits must be those of value. They are read only when the text is made again; a value that
// is not finite leaves the stored text as it was, ready for the next row.
void FieldRowFormatter::RepeatedNumber::Write(RowWriter& row, std::string_view key, double value,
                                              const ShortestDigits& digits) {
  if (!std::isfinite(value)) return row.Number(key, value);  // no value: null, an empty cell
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (!m_set || bits != m_bits) {
    m_bits = bits;
    m_set = true;
    m_length = static_cast<std::uint8_t>(WriteShortest(m_text, value, digits) - m_text);
  }
  row.Written(key, m_text, m_length);
}

void FieldRowFormatter::RepeatedNumber::Write(RowWriter& row, std::string_view key, double value) {
  if (!std::isfinite(value)) return row.Number(key, value);  // no value: null, an empty cell
  Text(value);
  row.Written(key, m_text, m_length);
}

// The cells that do not depend on the record are made here once. The cell without warnings is "[]"
// in JSON and empty in CSV.
FieldRowFormatter::FieldRowFormatter(Format format)
    : m_format(format),
      m_uncertaintyKeys(UncertaintyKeyTable()),
      m_noWarnings(TextsCell({}, format)),
      m_noValue(NoValueCell(format)) {
  // The two rates marked as repeating share m_rate: when the second has the same bits as the
  // first, it reuses the text just written. If they differ, the text is simply made again.
  for (const ElementInfo& element : Elements())
    m_elements.push_back({element.name, element.value,
                          element.value == &FieldElements::declination_rate ||
                              element.value == &FieldElements::grid_variation_rate});
  // The elements, the geoid height, the two geomagnetic coordinates, one uncertainty.
  m_values.resize(m_elements.size() + 4);
  m_digits.resize(m_values.size());
  // Indexed by the enumerator's value in an array of two, so the two references must be numbered 0
  // and 1.
  for (const HeightRef ref : {HeightRef::kMeanSeaLevel, HeightRef::kEllipsoid})
    m_heightRefCells[static_cast<int>(ref)] = TextCell(std::string(HeightRefName(ref)), format);
}

void FieldRowFormatter::Append(std::string& out, const FieldRecord& field) {
  RowWriter row(out, m_format);
  Write(row, field);
}

void FieldRowFormatter::Append(TextBuffer& out, const FieldRecord& field) {
  RowWriter row(out, m_format);
  Write(row, field);
}

// Called for both kinds of output. The cells must follow FieldKeys exactly, one for each key, also
// where there is no value.
void FieldRowFormatter::Write(RowWriter& row, const FieldRecord& field) {
  const PointInput& in = field.input;
  const PointResult& result = field.result;
  // The decimal text from a batch's cell goes along with the number, so that its digits can serve
  // for the output.
  row.Number(field_key::kLatitude, in.latitude, field.latitude_text);
  row.Number(field_key::kLongitude, in.longitude, field.longitude_text);
  row.Number(field_key::kHeight, in.height, field.height_text);
  row.Formatted(field_key::kHeightRef, m_heightRefCells[static_cast<int>(in.height_ref)]);
  m_year.Write(row, field_key::kDecimalYear, in.decimal_year);
  const std::optional<FieldUncertainty>& u = result.uncertainty;
  double* value = m_values.data();
  for (const Column& column : m_elements) *value++ = result.elements.*column.value;
  // With sixteen elements this is 16: the geoid height lies there, the geomagnetic latitude and
  // longitude at 17 and 18, the declination's uncertainty at 19. These are the four extra places
  // the constructor reserves; a further value needs one more there, as the pointer is not checked.
  // The 0 put in for a missing uncertainty is a filler and is not written to the row.
  const std::size_t geoid = static_cast<std::size_t>(value - m_values.data());
  *value++ = result.geoid_height;
  *value++ = result.geomagnetic.latitude;
  *value++ = result.geomagnetic.longitude;
  *value++ = u ? (*u).*m_uncertaintyKeys.front().value : 0;
  // Must come after the last value is stored and before the first digits are used.
  FindShortest(m_values.data(), m_values.size(), m_digits.data());
  for (std::size_t i = 0; i < m_elements.size(); ++i) {
    const Column& column = m_elements[i];
    if (column.repeats)
      m_rate.Write(row, column.key, m_values[i], m_digits[i]);
    else
      row.Number(column.key, m_values[i], m_digits[i]);
  }
  row.Number(field_key::kGeoidHeight, m_values[geoid], m_digits[geoid]);
  // Name, epoch and key are all that the model's cell is made from, so a change in the validity
  // years alone need not renew it. m_hasModel covers the first row, whose model could equal the
  // default one.
  if (!m_hasModel || field.model.name != m_model.name || field.model.epoch != m_model.epoch ||
      field.model.key != m_model.key) {
    m_model = field.model;
    m_hasModel = true;
    m_modelCell = ModelCell(field.model, m_format);
  }
  row.Formatted(field_key::kModel, m_modelCell);
  // Without a copy of the cell of no warnings (a conditional of it and a new text would make one).
  if (result.warnings.empty())
    row.Formatted(field_key::kWarnings, m_noWarnings);
  else
    row.Formatted(field_key::kWarnings, TextsCell(result.warnings, m_format));
  row.Number(field_key::kGeomagneticLatitude, m_values[geoid + 1], m_digits[geoid + 1]);
  row.Number(field_key::kGeomagneticLongitude, m_values[geoid + 2], m_digits[geoid + 2]);
  // The first key must be the declination's, because its value was stored from front() above. The
  // others use the m_sigmas entry of their own index, which has room for seven keys.
  for (std::size_t i = 0; i < m_uncertaintyKeys.size(); ++i) {
    const UncertaintyKey& key = m_uncertaintyKeys[i];
    // An empty CSV cell, JSON null, for a model without a published error model.
    if (!u)
      row.Formatted(key.key, m_noValue);
    else if (i == 0)  // the declination's, which varies with H
      row.Number(key.key, m_values[geoid + 3], m_digits[geoid + 3]);
    else
      m_sigmas[i].Write(row, key.key, (*u).*key.value);
  }
  // Adds the line end and hands over what is still in the writer's buffer; without it the end of
  // the row would be lost.
  row.End();
}

// The longitude in degrees, minutes and seconds is normalised, while the one in parentheses stays
// as it was given.
std::string FieldText(const FieldRecord& field) {
  const PointInput& in = field.input;
  std::string text = "Magnetic field at " + FormatDms(in.latitude, Axis::kLatitude) + ", " +
                     FormatDms(NormalizeLongitude(in.longitude), Axis::kLongitude) + "  (" +
                     ReadableNumber(in.latitude) + ", " + ReadableNumber(in.longitude) + ")\n\n";
  text += ElementLines(field.result.elements, field.result.uncertainty,
                       field.result.uncertainty_withheld) +
          '\n';
  const std::string dateText =
      field.date ? IsoDate(*field.date) + ", decimal year " + Fixed(in.decimal_year, 4)
                 : "decimal year " + ReadableNumber(in.decimal_year);
  // The buffer holds just the indent and the padded label, 13 characters for a label of up to 10;
  // the value is appended apart, so it may have any length.
  const auto fact = [&](const char* label, const std::string& value) {
    char line[32];
    std::snprintf(line, sizeof line, "  %-10s ", label);
    text += line + value + '\n';
  };
  fact("Accuracy", UncertaintyText(field));
  fact("Dipole", GeomagneticText(field.result.geomagnetic));
  fact("Grid", GridText(field.result.grid));
  fact("Date", dateText);
  fact("Height", HeightText(in, field.result.geoid_height));
  fact("Model", field.model.name + ", epoch " + Shortest(field.model.epoch) + ", valid " +
                    Shortest(field.model.valid_from) + " to " + Shortest(field.model.valid_until));
  fact("Kelvor", KELVOR_VERSION_STRING);
  return text;
}

}  // namespace kelvor::format
