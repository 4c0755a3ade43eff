// The first steps most commands share, each reporting its own failure on standard error: the
// point's coordinates, the date and height, the model choice, the calculator, and a record
// printed in the chosen machine format.
#pragma once

#include <memory>
#include <string>

#include "commands/command.h"
#include "commands/options.h"
#include "core/library.h"
#include "format/records.h"
#include "geomag/field_defaults.h"
#include "geomag/field_session.h"

namespace kelvor::cli {

// The coordinates, parsed and range-checked; false after printing the message.
bool ResolvePoint(const Io& io, const PointOptions& options, double& latitude, double& longitude);

// The date and height resolved (the date defaults to today); false after printing the message.
bool ResolveField(const Io& io, const FieldOptions& options, FieldDefaults& defaults);

// --model against --cof; false after printing the message (a usage error, exit 2).
bool ResolveModel(const Io& io, const GlobalOptions& global, const std::string& model,
                  CatalogueChoice& choice);

// A calculator with what `needs` asks for loaded; nullptr after printing the message.
std::unique_ptr<CWMMCalculator> OpenCalculatorOrReport(const Io& io, const GlobalOptions& global,
                                                       Needs needs);

// A record in the chosen machine format: CSV with its header row, or one JSON line.
void PrintRecord(const Io& io, Format format, const Record& record);

}  // namespace kelvor::cli
