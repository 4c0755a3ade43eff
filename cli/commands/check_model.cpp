// `kelvor-cli check-model`: any coefficient file checked against a table of test values, as the
// self-check checks the shipped models.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "commands/output_check.h"
#include "core/library.h"
#include "geomag/model_catalogue.h"
#include "geomag/sha256.h"

namespace kelvor::cli {
namespace {

// Loads a coefficient file named on the command line, evaluates it against a table of expected
// values and reports the agreement. AddCheckModelCommand binds the two paths below to the
// subcommand; once parsing is done, RunCheckModel selects the model, reads the table, compares
// them and hands the counts to PrintAgreement. A failure at any of these steps prints a message
// and returns before PrintAgreement is reached, so a printed summary means success.
struct CheckModelOptions {
  std::string cof;
  std::string test_values;
};

// What a file is beside the shipped models: its SHA-256 and the shipped model whose file has the
// same, so that a check that passes at the test points' dates does not pass off a changed copy of
// a shipped model as that model. Only a regular file is read again (a pipe cannot be).
struct FileIdentity {
  std::string sha256;      // empty: not a regular file, or not readable again
  std::string shipped_as;  // the shipped model of the same digest, or empty
};

// Bytes of a file that is hashed: more than any coefficient file the library reads.
constexpr std::uintmax_t kHashedFileLimit = 64u << 20;

FileIdentity IdentifyFile(const std::string& path) {
  FileIdentity identity;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) ||
      std::filesystem::file_size(path, ec) > kHashedFileLimit || ec)
    return identity;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (!(bytes << in.rdbuf())) return identity;
  const std::string text = std::move(bytes).str();
  identity.sha256 = HexDigest(Sha256(std::string_view(text)));
  for (const ShippedModel& model : ShippedModels())
    if (model.sha256 == identity.sha256) identity.shipped_as = model.name;
  return identity;
}

std::string IdentityText(const FileIdentity& identity) {
  if (identity.sha256.empty()) return "no SHA-256: not a regular file";
  return "SHA-256 " + identity.sha256 + ": " +
         (identity.shipped_as.empty() ? "not the file of any shipped model"
                                      : "the file of the shipped " + identity.shipped_as);
}

std::string DatesText(const SelfCheck& check, const char* separator) {
  std::string text;
  for (const double date : check.dates) text += (text.empty() ? "" : separator) + Shortest(date);
  return text;
}

void PrintAgreement(const Io& io, Format format, const CheckModelOptions& options,
                    const ModelInfo& info, int degree, const SelfCheck& check) {
  const FileIdentity identity = IdentifyFile(options.cof);
  if (format == Format::kText) {
    io.out << options.cof << " (" << info.name << ", epoch " << Shortest(info.epoch) << ", degree "
           << degree << ") agrees with " << options.test_values << ":\n  " << check.points
           << " points at " << DatesText(check, ", ") << ", " << check.values
           << " values within the published rounding (0.15 nT, 0.015\u00b0; grid variation not "
              "compared)\n  "
           << IdentityText(identity) << "\n";
    return;
  }
  PrintRecord(io, format,
              {
                  {"file", options.cof},
                  {"test_values", options.test_values},
                  {"model", info},
                  {"degree", static_cast<std::int64_t>(degree)},
                  {"self_check", std::string("passed")},
                  {"points", static_cast<std::int64_t>(check.points)},
                  {"values", static_cast<std::int64_t>(check.values)},
                  {"test_dates", DatesText(check, " ")},
                  {"sha256", identity.sha256},
                  {"shipped_as", identity.shipped_as},
              });
}

// Exit 0 with a summary when every value agrees; 1 with the first disagreement (or the file's
// problem) on err and nothing on out.
int RunCheckModel(const CommandContext& context, const CheckModelOptions& options) {
  const Io& io = context.io;
  // The summary goes to standard output, never over the two files it reads.
  if (Failure failure = CheckOutputs(
          context, {}, true,
          {{"", "the coefficient file " + options.cof, IdentityOfInput(options.cof)},
           {"", "the test values " + options.test_values, IdentityOfInput(options.test_values)}}))
    return Report(io, failure);
  CatalogueChoice choice;
  choice.kind = CatalogueChoice::Kind::kFile;
  choice.path = options.cof;
  ModelCatalogue catalogue(context.global.data_dir, choice);
  std::string error;
  TestValues table;
  const auto* model = catalogue.Select(kAutomaticWmmFrom, error);
  if (!model || !ReadTestValues(options.test_values, table, error)) {
    PrintError(io, error);
    return kExitFailure;
  }
  const SelfCheck check = CheckModel(*model->evaluator, table, options.cof);
  if (!check.ok) {
    PrintError(io, check.error);
    return kExitFailure;
  }
  ModelInfo info = model->info;
  info.epoch = model->model->ValidFrom();
  PrintAgreement(io, context.global.OutputFormat(), options, info, model->model->Degree(), check);
  return kExitOk;
}

}  // namespace

void AddCheckModelCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  auto& options = AddSubcommand(
      app, context, command, "check-model",
      "Check any coefficient file (COF or SHC) against a table of test values (the columns of "
      "models/<model>.testvalues.csv) as the self-check does",
      RunCheckModel);
  // Both options are required, so a command line without one is refused during parsing and
  // RunCheckModel never starts.
  command
      ->add_option("FILE", options.cof,
                   "Coefficient file: the format of WMM.COF, or an SHC file (extension .shc) of "
                   "snapshots like IGRF14.shc")
      ->required();
  command
      ->add_option("--test-values", options.test_values,
                   "CSV: decimal_year,height_km_above_ellipsoid,lat,lon,X,Y,Z,H,F,I,D,GV,Xdot,Ydot,"
                   "Zdot,Hdot,Fdot,Idot,Ddot (empty cell: not given)")
      ->required()
      ->type_name("CSV");
}

}  // namespace kelvor::cli
