/*
 * Loads models through ModelSet, takes the result of their self-check and writes it as text, JSON
 * or CSV. The list of shipped models is gathered into rows first and printed afterwards, so a
 * model that fails to open still gets its row. The check of a single file instead returns at the
 * first failure, before anything reaches io.out. Both paths send reasons to io.err and give the
 * overall result as the exit code. A set's calculator is used only after Open has succeeded.
 */
#include "model_commands.h"

#include <cstdio>
#include <ostream>
#include <vector>

#include "kelvor_version.h"
#include "models.h"
#include "parse.h"

namespace kelvor::cli {
namespace {

// A newline or control character inside the message is escaped, so each error stays on one line.
void Error(const Io& io, const std::string& message) {
  io.err << "kelvor-cli: error: " << EscapeText(message) << '\n';
}

// The dates --model auto gives a shipped model, in words.
std::string AutomaticRange(const ShippedModel& model) {
  if (!model.automatic) return "by name only";
  // With automatic epochs 2015, 2020 and 2025 the answers are "until 2020", "2020 to 2025" and
  // "from 2025": the first model has no lower bound and the last no upper one.
  const ShippedModel* next = nullptr;
  const ShippedModel* first = nullptr;
  for (const ShippedModel& other : ShippedModels()) {
    if (!other.automatic) continue;
    if (first == nullptr) first = &other;
    // Takes the first later epoch in list order, which is the nearest one only while ShippedModels
    // lists the automatic models by ascending epoch.
    if (other.epoch > model.epoch && next == nullptr) next = &other;
  }
  if (next == nullptr) return "from " + Shortest(model.epoch);
  // Compares addresses, so model must be an element of ShippedModels itself; a copy of the
  // earliest model would be given a start date.
  if (&model == first) return "until " + Shortest(next->epoch);
  return Shortest(model.epoch) + " to " + Shortest(next->epoch);
}

struct ModelRow {
  // Points into the list that ShippedModels returns, which has to outlive the rows.
  const ShippedModel* model = nullptr;
  std::string path;
  ModelInfo info;
  // Stays 0 when the model was refused; the text table then shows "-" in its place.
  int degree = 0;
  bool loaded = false;
  SelfCheck check;
  std::string error;  // why the model was refused

  std::string Status() const {
    if (!loaded) return "refused";
    // A model can load with nothing to check it against. That shows as zero points and must not be
    // reported as a pass.
    return check.points > 0 ? "passed" : "not available";
  }
};

}  // namespace

int RunModelsCommand(const Io& io, const DataSource& source, Format format) {
  std::vector<ModelRow> rows;
  // The directory as the calculator forms it: the program's own, or --data-dir with its '/'.
  std::string dataDir = source.data_dir.empty() ? GetModuleDirectory() : source.data_dir;
  // An empty directory stays empty, so that the path becomes the bare file name and not a file at
  // the root.
  if (!dataDir.empty() && dataDir.back() != '/') dataDir += '/';
  bool allGood = true;
  for (const ShippedModel& model : ShippedModels()) {
    ModelRow row;
    row.model = &model;
    // A set of its own for each model, fixed to it: Open loads the file and runs the self-check.
    ModelSet set({source.data_dir, ""}, ModelChoice{&model});
    if (set.Open(row.error, /*needGeoid=*/false)) {
      CWMMCalculator& calculator = set.Calculator();
      // The set lives for one pass of the loop, so everything the row shows is taken from it here.
      row.loaded = true;
      row.info = DescribeModel(calculator);
      row.degree = ModelDegree(*calculator.m_model);
      row.check = set.ActiveCheck();
    } else {
      allGood = false;
      Error(io, row.error);
    }
    // Set for refused models too, so that JSON and CSV still tell which file was meant.
    row.path = dataDir + std::string(model.file);
    rows.push_back(std::move(row));
  }

  if (format == Format::kText) {
    // snprintf cuts a row after 199 bytes, which would drop its newline; wider columns need a
    // larger buffer.
    char line[200];
    std::snprintf(line, sizeof line, "  %-10s %-6s %-13s %-7s %-15s %s\n", "Model", "Epoch",
                  "Valid", "Degree", "--model auto", "Self-check");
    std::string text = "Models shipped with Kelvor " KELVOR_VERSION " (in " + dataDir + ")\n\n";
    text += line;
    for (const ModelRow& row : rows) {
      const ShippedModel& model = *row.model;
      std::string check;
      if (!row.loaded)
        check = "REFUSED (the reason is on standard error)";
      else if (row.check.points == 0)
        check = "none: no published test values shipped";
      else
        check = "passed: " + std::to_string(row.check.points) + " points, " +
                std::to_string(row.check.values) + " values";
      const std::string valid =
          Shortest(model.epoch) + " to " + Shortest(model.epoch + kModelValidityYears);
      // The column widths must match those of the heading. The temporary strings behind the
      // c_str() calls live until the full call ends, so the pointers stay valid while snprintf
      // reads them.
      std::snprintf(line, sizeof line, "  %-10s %-6s %-13s %-7s %-15s %s\n",
                    std::string(model.name).c_str(), Shortest(model.epoch).c_str(), valid.c_str(),
                    row.loaded ? std::to_string(row.degree).c_str() : "-",
                    AutomaticRange(model).c_str(), check.c_str());
      text += line;
    }
    text +=
        "\n  Valid from the epoch up to the end year (not included); a date outside every model "
        "takes\n  the nearest one with a warning. The self-check evaluates a model at its "
        "published test\n  points each time it is loaded and refuses it when X, Y, Z, H, F or "
        "their yearly changes\n  miss by more than 0.15 nT (nT/yr), or I, D by more than "
        "0.015\u00b0 (their yearly changes\n  by 0.0158\u00b0/yr).\n";
    io.out << text;
  } else {
    bool header = true;
    for (const ModelRow& row : rows) {
      const ShippedModel& model = *row.model;
      // Refused or not, a row has the same fields in the same order, because the CSV header is
      // written once, from the first record.
      const Record record = {
          {"name", std::string(model.name)},
          {"file", row.path},
          {"header_name", row.info.name},
          {"epoch", model.epoch},
          {"valid_from", model.epoch},
          {"valid_until", model.epoch + kModelValidityYears},
          {"degree", static_cast<std::int64_t>(row.degree)},
          {"auto", AutomaticRange(model)},
          {"self_check", row.Status()},
          {"points", static_cast<std::int64_t>(row.check.points)},
          {"values", static_cast<std::int64_t>(row.check.values)},
          {"error", row.error},
      };
      if (format == Format::kJson) {
        io.out << JsonLine(record);
      } else {
        if (header) io.out << CsvHeader(record);
        io.out << CsvRow(record);
      }
      header = false;
    }
  }
  return allGood ? kExitOk : kExitFailure;
}

int RunCheckModelCommand(const Io& io, const DataSource& source, Format format,
                         const std::string& cofPath, const std::string& testValuesPath) {
  ModelSet set({source.data_dir, cofPath}, ModelChoice{});
  std::string error;
  if (!set.Open(error, /*needGeoid=*/false)) {
    Error(io, error);
    return kExitFailure;
  }
  TestValues table;
  // The table is read only after the model has opened, so when both files are bad the model's
  // problem is the one reported.
  if (!ReadTestValues(testValuesPath, table, error)) {
    Error(io, error);
    return kExitFailure;
  }
  CWMMCalculator& calculator = set.Calculator();
  const SelfCheck check = CheckModel(calculator, table, cofPath);
  if (!check.ok) {
    Error(io, check.error);
    return kExitFailure;
  }
  const ModelInfo info = DescribeModel(calculator);
  const int degree = ModelDegree(*calculator.m_model);
  if (format == Format::kText) {
    io.out << cofPath << " (" << info.name << ", epoch " << Shortest(info.epoch) << ", degree "
           << degree << ") agrees with " << testValuesPath << ":\n  " << check.points << " points, "
           << check.values
           << " values within the published rounding (0.15 nT, 0.015\u00b0; grid variation not "
              "compared)\n";
  } else {
    // self_check can be a constant here, since a failed check has already returned.
    const Record record = {
        {"file", cofPath},
        {"test_values", testValuesPath},
        {"model", info},
        {"degree", static_cast<std::int64_t>(degree)},
        {"self_check", std::string("passed")},
        {"points", static_cast<std::int64_t>(check.points)},
        {"values", static_cast<std::int64_t>(check.values)},
    };
    io.out << (format == Format::kJson ? JsonLine(record) : CsvHeader(record) + CsvRow(record));
  }
  return kExitOk;
}

}  // namespace kelvor::cli
