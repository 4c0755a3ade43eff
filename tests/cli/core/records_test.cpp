// Field rows: the batch's direct formatter writes what the general record formatter writes for
// the same values, whatever the texts hold and however the models alternate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/library.h"
#include "format/field_rows.h"
#include "format/records.h"
#include "text/text.h"

namespace kelvor::cli {
namespace {

// The field result as a general record, key by key: the reference the direct formatter is held
// to.
Record RecordOf(const FieldRecord& field) {
  const FieldElements& e = field.result.elements;
  const auto& k = FieldKeys();
  const auto& u = field.result.uncertainty;
  const auto uncertainty = [&](double FieldUncertainty::*value) -> Value {
    if (u) return (*u).*value;
    return NoValue{};
  };
  return {
      {k[0], field.input.latitude},
      {k[1], field.input.longitude},
      {k[2], field.input.height},
      {k[3], std::string(HeightRefName(field.input.height_ref))},
      {k[4], field.input.decimal_year},
      {k[5], e.declination},
      {k[6], e.inclination},
      {k[7], e.total_intensity},
      {k[8], e.horizontal_intensity},
      {k[9], e.north},
      {k[10], e.east},
      {k[11], e.down},
      {k[12], e.grid_variation},
      {k[13], e.declination_rate},
      {k[14], e.inclination_rate},
      {k[15], e.total_intensity_rate},
      {k[16], e.horizontal_intensity_rate},
      {k[17], e.north_rate},
      {k[18], e.east_rate},
      {k[19], e.down_rate},
      {k[20], e.grid_variation_rate},
      {k[21], field.result.geoid_height},
      {k[22], field.model},
      {k[23], field.result.warnings},
      {k[24], field.result.geomagnetic.latitude},
      {k[25], field.result.geomagnetic.longitude},
      {k[26], uncertainty(&FieldUncertainty::declination)},
      {k[27], uncertainty(&FieldUncertainty::inclination)},
      {k[28], uncertainty(&FieldUncertainty::f)},
      {k[29], uncertainty(&FieldUncertainty::h)},
      {k[30], uncertainty(&FieldUncertainty::x)},
      {k[31], uncertainty(&FieldUncertainty::y)},
      {k[32], uncertainty(&FieldUncertainty::z)},
  };
}

// Distinct values in every field, so a value written under the wrong key shows.
FieldRecord Sample(double base, std::vector<std::string> warnings, ModelInfo model, HeightRef ref) {
  FieldRecord field;
  field.input = {base + 0.1, base + 0.2, base + 0.3, ref, 2012 + base / 1000};
  double* values[] = {&field.result.elements.declination,
                      &field.result.elements.inclination,
                      &field.result.elements.total_intensity,
                      &field.result.elements.horizontal_intensity,
                      &field.result.elements.north,
                      &field.result.elements.east,
                      &field.result.elements.down,
                      &field.result.elements.grid_variation,
                      &field.result.elements.declination_rate,
                      &field.result.elements.inclination_rate,
                      &field.result.elements.total_intensity_rate,
                      &field.result.elements.horizontal_intensity_rate,
                      &field.result.elements.north_rate,
                      &field.result.elements.east_rate,
                      &field.result.elements.down_rate,
                      &field.result.elements.grid_variation_rate,
                      &field.result.geoid_height};
  double v = base;
  for (double* value : values) *value = (v += 1.0 / 3);
  field.result.elements.north_rate = -1e-5;  // the exponent form
  field.result.elements.east = std::numeric_limits<double>::denorm_min();
  field.result.geomagnetic = {base + 0.7, base - 0.9};
  // Every other row has an uncertainty, each element a different one.
  if (static_cast<int>(base) % 2 != 0)
    field.result.uncertainty =
        FieldUncertainty{base / 7, base / 9, base + 11, base + 12, base + 13, base + 14, base + 15};
  field.result.ok = true;
  field.result.warnings = std::move(warnings);
  field.model = std::move(model);
  return field;
}

TEST(FieldRowFormatter, writes_what_the_record_formatter_writes_row_after_row) {
  const ModelInfo plain{"WMM-2010", 2010, 2010, 2015};
  const ModelInfo quoted{"My \"field\", 2025", 2025.5, 2025.5, 2030.5};
  const ModelInfo notUtf8{"bad \xff\xfe name\t", 2020, 2020, 2025};
  // Values that repeat from row to row: the year and the uncertainties of the row before, the
  // grid variation's yearly change equal to the declination's; then 0 against -0.
  FieldRecord again = Sample(7, {}, plain, HeightRef::kMeanSeaLevel);
  again.result.elements.declination += 1;
  again.result.elements.grid_variation_rate = again.result.elements.declination_rate;
  FieldRecord zero = again;
  zero.result.elements.declination_rate = 0.0;
  zero.result.elements.grid_variation_rate = -0.0;
  zero.result.uncertainty->inclination = -0.0;
  // The blackout zone: no declination uncertainty nor D and GV rates (null, empty cells), and a
  // model named by its --model key as well.
  FieldRecord blackout =
      Sample(11, {}, ModelInfo{"WMM-2025", 2025, 2025, 2030, "WMM2025"}, HeightRef::kMeanSeaLevel);
  blackout.result.elements.declination_rate = std::nan("");
  blackout.result.elements.grid_variation_rate = std::nan("");
  blackout.result.uncertainty->declination = std::nan("");
  const std::vector<FieldRecord> rows = {
      Sample(1, {}, plain, HeightRef::kMeanSeaLevel),
      Sample(-2, {"compass caution: horizontal intensity 5811.8 nT is below 6000 nT"}, plain,
             HeightRef::kEllipsoid),
      Sample(3, {"one, with \"quotes\"", "two; \xff"}, quoted, HeightRef::kMeanSeaLevel),
      Sample(4, {}, plain, HeightRef::kMeanSeaLevel),  // back to a model met before
      Sample(5, {}, ModelInfo{"WMM-2010", 2010.5, 2010.5, 2015.5},
             HeightRef::kMeanSeaLevel),  // epoch
      Sample(6, {" padded "}, notUtf8, HeightRef::kEllipsoid),
      Sample(7, {}, plain, HeightRef::kMeanSeaLevel),
      again,
      zero,
      again,
      // longer than the room a row writer takes at a time
      Sample(8, {std::string(3000, 'x') + ", long"}, plain, HeightRef::kMeanSeaLevel),
      Sample(9, {}, plain, HeightRef::kMeanSeaLevel),
      blackout,
      again,
  };
  for (const Format format : {Format::kCsv, Format::kJson}) {
    SCOPED_TRACE(format == Format::kCsv ? "csv" : "json");
    // Into a std::string, and in place into a TextBuffer (as a batch writes its chunks).
    FieldRowFormatter formatter(format), inPlace(format);
    std::string got, want;
    TextBuffer text;
    for (const FieldRecord& row : rows) {
      formatter.Append(got, row);
      inPlace.Append(text, row);
      const Record record = RecordOf(row);
      want += format == Format::kJson ? JsonLine(record) : CsvRow(record);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(text.View(), want);
    EXPECT_EQ(got.find("nan"), std::string::npos);
    EXPECT_NE(got.find(format == Format::kJson ? R"("declination_rate":null,)" : ",,"),
              std::string::npos);
    if (format == Format::kJson) {
      EXPECT_NE(got.find(R"({"name":"WMM-2025","key":"WMM2025","epoch":2025,)"), std::string::npos);
    }
  }
  EXPECT_EQ(FieldCsvHeader(), CsvHeader(RecordOf(rows.front())));
}

}  // namespace
}  // namespace kelvor::cli
