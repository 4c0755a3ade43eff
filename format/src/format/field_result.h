// A field result of libkelvor's public API as the record the field's rows are written from, so
// that a program computing through Calculator writes the bytes kelvor-cli writes for the same
// point.
#pragma once

#include <optional>

#include "format/field_rows.h"
#include "kelvor/calendar.h"
#include "kelvor/field.h"

namespace kelvor::format {

// The record of a place's field: the place as asked, the values, warnings, uncertainty and model
// of the result, and the calendar date when the date was given as one (nullopt for a decimal
// year).
FieldRecord FieldRecordOf(const geomag::Place& place, const geomag::FieldResult& result,
                          const std::optional<geomag::CalendarDate>& date);

}  // namespace kelvor::format
