/*
 * Turns library calls that fail with a message into steps a command can chain. The resolving
 * helpers fill out parameters and the opening one returns an owned pointer; on false or null the
 * message is already printed, so the caller has only to return its exit code. PrintRecord is the
 * closing step and writes a finished record to io.out.
 */
#include "commands/common.h"

#include <ostream>

#include "base/report.h"
#include "core/clock.h"

namespace kelvor::cli {

bool ResolvePoint(const Io& io, const PointOptions& options, double& latitude, double& longitude) {
  // Both outputs are assigned before the range check, so after false they may hold out-of-range
  // values. With both out of range, only the latitude's message is printed.
  latitude = ParseCoordinate(options.latitude, Axis::kLatitude).value;
  longitude = ParseCoordinate(options.longitude, Axis::kLongitude).value;
  for (const auto& message :
       {RangeError(latitude, Axis::kLatitude), RangeError(longitude, Axis::kLongitude)}) {
    if (!message.empty()) {
      PrintError(io, message);
      return false;
    }
  }
  return true;
}

bool ResolveField(const Io& io, const FieldOptions& options, FieldDefaults& defaults) {
  std::string error;
  // The clock (and the time zone's file behind it) is read only for a line without a date.
  const bool dated = !options.date.empty() || !options.decimal_year.empty();
  if (ResolveFieldOptions(options, dated ? Day{} : Today(), defaults, error)) return true;
  PrintError(io, error);
  return false;
}

bool ResolveModel(const Io& io, const GlobalOptions& global, const std::string& model,
                  CatalogueChoice& choice) {
  std::string error;
  if (ParseCatalogueChoice(model, global.cof, choice, error)) return true;
  PrintError(io, error);
  return false;
}

std::unique_ptr<CWMMCalculator> OpenCalculatorOrReport(const Io& io, const GlobalOptions& global,
                                                       Needs needs) {
  std::string error;
  auto calculator = OpenCalculator(global.Source(), needs, error);
  if (!calculator) PrintError(io, error);
  return calculator;
}

void PrintRecord(const Io& io, Format format, const Record& record) {
  if (format == Format::kJson) {
    io.out << JsonLine(record);
  } else {
    io.out << CsvHeader(record) << CsvRow(record);
  }
}

}  // namespace kelvor::cli
