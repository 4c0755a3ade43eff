// A point of libkelvor's public API (kelvor/field.h) as a record of the command line's output, so
// that a program computing through Calculator writes the bytes `kelvor-cli field` writes.
#pragma once

#include <optional>

#include "format/field_rows.h"
#include "kelvor/calendar.h"
#include "kelvor/field.h"

namespace kelvor::format {

// The record of `result`, computed at `place`. `date`: the calendar date it was asked for, if
// any (the text names it). `user_file`: the model is a coefficient file, which the output names
// by its header only (ModelSummary's key is then its path).
FieldRecord FieldRecordOf(const geomag::Place& place, const geomag::FieldResult& result,
                          std::optional<geomag::CalendarDate> date, bool user_file);

}  // namespace kelvor::format
