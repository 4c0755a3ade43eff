// `kelvor-cli models`: the shipped models with their epochs, validity, degree, the dates --model
// auto gives each, their error model, their self-check and the digests their files (and the
// geoid grid) were checked against.

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "base/report.h"
#include "commands/commands.h"
#include "commands/common.h"
#include "core/library.h"
#include "geomag/model_catalogue.h"
#include "kelvor_version.h"

namespace kelvor::cli {
namespace {

// The dates --model auto gives a shipped model, in words.
std::string AutomaticRange(const ShippedModel& model) {
  if (model.name == kIgrfName)
    return Shortest(kIgrfFirstYear) + " to " + Shortest(kAutomaticWmmFrom);
  if (model.name == kHighResolutionName)
    return std::string(kAutoHighResolutionName) + " " + Shortest(model.epoch) + " to " +
           Shortest(model.epoch + kModelValidityYears);
  if (!model.automatic) return "by name only";
  const ShippedModel* next = nullptr;
  const ShippedModel* first = nullptr;
  for (const ShippedModel& other : ShippedModels()) {
    if (!other.automatic) continue;
    if (first == nullptr) first = &other;
    if (other.epoch > model.epoch && next == nullptr) next = &other;
  }
  if (next == nullptr) return "from " + Shortest(model.epoch);
  if (&model == first) return Shortest(kAutomaticWmmFrom) + " to " + Shortest(next->epoch);
  return Shortest(model.epoch) + " to " + Shortest(next->epoch);
}

// What one shipped model yielded when loaded. For a refused model the fields from info to check
// keep their defaults, so readers must look at loaded before they trust a zero.
struct ModelRow {
  // Borrowed from ShippedModels(), never owned by the row.
  const ShippedModel* model = nullptr;
  std::string path;
  ModelInfo info;
  int degree = 0;
  double valid_from = 0, valid_until = 0;
  bool uncertainty = false;  // it has a published error model
  bool loaded = false;
  SelfCheck check;
  std::string error;  // why the model was refused

  // A loaded model with test points can only have passed, because a failed self-check refuses the
  // model; zero points means there was nothing to compare with.
  std::string Status() const {
    if (!loaded) return "refused";
    return check.points > 0 ? "passed" : "not available";
  }
};

// Loads and checks every shipped model from the data directory (--cof plays no part); a model
// that is refused has its reason printed and loaded false.
std::vector<ModelRow> LoadRows(const Io& io, const std::string& dataDirOption,
                               const std::string& dataDir) {
  std::vector<ModelRow> rows;
  for (const ShippedModel& model : ShippedModels()) {
    ModelRow row;
    row.model = &model;
    // A catalogue of its own for each model, fixed to it: the first date loads the file and
    // runs the self-check.
    CatalogueChoice choice;
    choice.kind =
        model.name == kIgrfName ? CatalogueChoice::Kind::kIgrf : CatalogueChoice::Kind::kShipped;
    // The choice and the row both point at the catalogue's element, hence the loop by reference.
    choice.shipped = &model;
    ModelCatalogue catalogue(dataDirOption, choice);
    // The epoch is a date the model itself covers, so a failure here is about the file or its
    // self-check. The selection belongs to the catalogue, which ends with this iteration; that is
    // why the values are copied into the row.
    if (const auto* selection = catalogue.Select(model.epoch, row.error)) {
      row.loaded = true;
      row.info = selection->info;
      row.degree = selection->model->Degree();
      row.valid_from = selection->model->ValidFrom();
      row.valid_until = selection->model->ValidTo();
      row.uncertainty = selection->error_model != nullptr;
      row.check = selection->check;
    } else {
      PrintError(io, row.error);
    }
    // Set for refused models too, so that the record still names the file at fault. dataDir must
    // already end in '/', which RunModels sees to.
    row.path = dataDir + std::string(model.file);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The decimal years of the test points, "2010 2012.5".
std::string DatesText(const SelfCheck& check, const char* separator) {
  std::string text;
  for (const double date : check.dates) text += (text.empty() ? "" : separator) + Shortest(date);
  return text;
}

std::string CheckText(const ModelRow& row) {
  if (!row.loaded) return "REFUSED (the reason is on standard error)";
  if (row.check.points == 0) return "none: no published test values shipped";
  return "passed: " + std::to_string(row.check.points) + " points at " +
         DatesText(row.check, ", ") + ", " + std::to_string(row.check.values) + " values";
}

// The geoid grid as the commands that compute read it: empty when it is the shipped one, the
// reason otherwise (printed on standard error).
std::string CheckGeoid(const Io& io, const std::string& dataDirOption) {
  std::string error;
  if (!OpenCalculator({dataDirOption, ""}, Needs::kGeoid, error)) PrintError(io, error);
  return error;
}

// Each file with the digest it was found to have: that of the shipped file, or REFUSED.
std::string FilesText(const std::vector<ModelRow>& rows, bool geoidRefused) {
  std::string text =
      "\n  Files, each read only when its SHA-256 is that of the file shipped with Kelvor:\n";
  char line[200];
  for (const ModelRow& row : rows) {
    std::snprintf(line, sizeof line, "  %-10s %-21s %s\n", std::string(row.model->name).c_str(),
                  std::string(row.model->file).c_str(),
                  row.loaded ? std::string(row.model->sha256).c_str() : "REFUSED");
    text += line;
  }
  std::snprintf(line, sizeof line, "  %-10s %-21s %s\n", "geoid", "EGM9615.BIN",
                geoidRefused ? "REFUSED" : std::string(ShippedGeoidSha256()).c_str());
  return text + line;
}

std::string ModelsText(const std::vector<ModelRow>& rows, const std::string& dataDir,
                       bool geoidRefused) {
  char line[200];
  // The --model column as wide as its widest entry ("auto-hr 2025 to 2030").
  int autoWidth = 15;
  for (const ModelRow& row : rows)
    autoWidth = std::max(autoWidth, static_cast<int>(AutomaticRange(*row.model).size()) + 1);
  std::snprintf(line, sizeof line, "  %-10s %-6s %-13s %-7s %-*s %s\n", "Model", "Epoch", "Valid",
                "Degree", autoWidth, "--model auto", "Self-check");
  std::string text = "Models shipped with Kelvor " KELVOR_VERSION " (in " + dataDir + ")\n\n";
  text += line;
  for (const ModelRow& row : rows) {
    const ShippedModel& model = *row.model;
    const std::string valid =
        row.loaded ? Shortest(row.valid_from) + " to " + Shortest(row.valid_until) : "-";
    std::snprintf(line, sizeof line, "  %-10s %-6s %-13s %-7s %-*s %s\n",
                  std::string(model.name).c_str(), Shortest(model.epoch).c_str(), valid.c_str(),
                  row.loaded ? std::to_string(row.degree).c_str() : "-", autoWidth,
                  AutomaticRange(model).c_str(), CheckText(row).c_str());
    text += line;
  }
  return text + FilesText(rows, geoidRefused) +
         "\n  A WMM is valid from its epoch up to the end year (not included), IGRF14 from 1900 "
         "to 2030\n  (both included); after the last WMM --model auto takes the last with a "
         "warning, and\n  before 1900 no model applies. WMM2020 and WMM2025 carry their "
         "published error model\n  (one-sigma uncertainties). The self-check evaluates a model at "
         "its "
         "published test\n  points each time it is loaded and refuses it when X, Y, Z, H, F or "
         "their yearly changes\n  miss by more than 0.15 nT (nT/yr), or I, D by more than "
         "0.015\u00b0 (their yearly changes\n  by 0.0158\u00b0/yr). The test points cover only "
         "their dates (IGRF14's lie at 2010);\n  the digest covers every date: a file that differs "
         "from the shipped one in any byte\n  is refused. Every command that computes checks the "
         "geoid grid's digest likewise.\n  WMMHR2025, the high-resolution WMM (degree 133: the "
         "crust down to wavelengths\n  of about 300 km), is taken by name, or by --model auto-hr "
         "from 2025 to 2030;\n  it has no published uncertainty.\n";
}

Record ModelRecord(const ModelRow& row) {
  const ShippedModel& model = *row.model;
  return {
      {"name", std::string(model.name)},
      {"file", row.path},
      {"header_name", row.info.name},
      {"epoch", model.epoch},
      {"valid_from", row.valid_from},
      {"valid_until", row.valid_until},
      {"degree", static_cast<std::int64_t>(row.degree)},
      {"auto", AutomaticRange(model)},
      {"uncertainty", std::string(row.uncertainty ? "published" : "none")},
      {"self_check", row.Status()},
      {"points", static_cast<std::int64_t>(row.check.points)},
      {"values", static_cast<std::int64_t>(row.check.values)},
      {"test_dates", DatesText(row.check, " ")},
      {"sha256", std::string(row.loaded ? model.sha256 : "")},
      {"error", row.error},
  };
}

struct ModelsOptions {};

int RunModels(const CommandContext& context, const ModelsOptions&) {
  const Io& io = context.io;
  const std::string& dataDirOption = context.global.data_dir;
  // The directory as the calculator forms it: the program's own, or --data-dir with its '/'.
  std::string dataDir = dataDirOption.empty() ? GetModuleDirectory() : dataDirOption;
  if (!dataDir.empty() && dataDir.back() != '/') dataDir += '/';
  const std::vector<ModelRow> rows = LoadRows(io, dataDirOption, dataDir);
  const bool geoidRefused = !CheckGeoid(io, dataDirOption).empty();
  const Format format = context.global.OutputFormat();
  if (format == Format::kText) io.out << ModelsText(rows, dataDir, geoidRefused);
  for (std::size_t i = 0; format != Format::kText && i < rows.size(); ++i) {
    const Record record = ModelRecord(rows[i]);
    if (format == Format::kJson) {
      io.out << JsonLine(record);
    } else {
      if (i == 0) io.out << CsvHeader(record);
      io.out << CsvRow(record);
    }
  }
  for (const ModelRow& row : rows)
    if (!row.loaded) return kExitFailure;
  return geoidRefused ? kExitFailure : kExitOk;
}

}  // namespace

void AddModelsCommand(CLI::App& app, const CommandContext& context) {
  CLI::App* command = nullptr;
  AddSubcommand(app, context, command, "models",
                "The shipped models: epoch, validity, degree, the dates --model auto gives each, "
                "the self-check against its published test values and the digests of the files",
                RunModels);
}

}  // namespace kelvor::cli
