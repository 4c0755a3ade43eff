// `kelvor-cli field`: every field element and its yearly change at one point, date and height.
#include <ostream>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "core/library.h"
#include "format/field_rows.h"

namespace kelvor::cli {
namespace {

// Computes one field record for a point, date and height and prints it as text or as a formatted
// row. AddFieldCommand binds the options and registers RunField, which has Compute fill a
// FieldRecord and only then picks the output form. A failure in Compute therefore leaves the
// output stream without a partial result.
struct FieldCommandOptions {
  PointOptions point;
  FieldOptions field;
  std::string model;
};

// The field at the point with the model of its date: kExitOk, or the exit status after printing
// the message.
int Compute(const CommandContext& context, const FieldCommandOptions& options, FieldRecord& field) {
  const Io& io = context.io;
  CatalogueChoice choice;
  FieldDefaults defaults;
  // An unresolved model ends with the usage status, a bad point or field option with kExitFailure.
  // With several wrong, this order decides which is reported.
  if (!ResolveModel(io, context.global, options.model, choice)) return kExitUsage;
  if (!ResolvePoint(io, options.point, field.input.latitude, field.input.longitude) ||
      !ResolveField(io, options.field, defaults))
    return kExitFailure;
  FieldSession models(context.global.Source(), choice);
  std::string error;
  field.input.height = defaults.height;
  field.input.height_ref = defaults.height_ref;
  field.date = defaults.date;
  // Nothing above sets decimal_year; this call receives it, and Compute reads it as part of
  // field.input, so selecting the model has to come first.
  const auto* model =
      models.OpenAndSelect(defaults, field.input.decimal_year, error, defaults.NeedsGeoid());
  if (!model) {
    PrintError(io, error);
    return kExitFailure;
  }
  field.result = models.Compute(*model, field.input);
  if (!field.result.ok) {
    PrintError(io, field.result.error);
    return kExitFailure;
  }
  field.model = model->info;
  // When this returns false, the finished record is not printed, because RunField stops on any
  // status but kExitOk.
  return HandleWarnings(io, context.global.strict, field.result.warnings) ? kExitOk : kExitFailure;
}

int RunField(const CommandContext& context, const FieldCommandOptions& options) {
  FieldRecord field;
  if (const int status = Compute(context, options, field); status != kExitOk) return status;
  const Format format = context.global.OutputFormat();
  if (format == Format::kText) {
    context.io.out << FieldText(field);
  } else {
    // Only CSV starts with a header; for other formats the row is appended to an empty string.
    std::string text = format == Format::kCsv ? FieldCsvHeader() : std::string();
    FieldRowFormatter(format).Append(text, field);
    context.io.out << text;
  }
  return kExitOk;
}

}  // namespace

void AddFieldCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "field",
      "All field elements and their yearly changes at a point, date and height", RunField);
  AddPointOptions(*command, options.point);
  AddFieldOptions(*command, options.field, false);
  AddModelOption(*command, options.model);
}

}  // namespace kelvor::cli
