/*
 * Decides which magnetic model serves a date, loads it on demand and supplies the uncertainty of
 * its results. ParseCatalogueChoice turns the options into a choice, PickModel turns that choice
 * and a date into a name and file, and ModelCatalogue::Select loads the file and sets its
 * evaluator to the date. The uncertainty table takes a separate path: ReadErrorModels checks and
 * reads it, and Uncertainty finds the row of the model. The catalogue keeps both models and table
 * after their first use.
 */
#include "core/model_catalogue.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <utility>

#include "core/csv.h"
#include "core/parse.h"
#include "core/text.h"
#include "wmm_calculator.h"

namespace kelvor::cli {
namespace {

// Folds ASCII letters only, so "igrf14" equals "IGRF14"; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return AsciiLowercase(a) == AsciiLowercase(b);
}

std::string NoModelBefore1900(double decimalYear) {
  return "no model applies before 1900: decimal year " + Fixed(decimalYear, 3) +
         " is before IGRF14 (1900 to 2030), the earliest model";
}

}  // namespace

std::string CatalogueModelNames() {
  return std::string(kIgrfName) + ", " + ShippedModelNames();
}

bool ParseCatalogueChoice(std::string_view text, const std::string& cofPath,
                          CatalogueChoice& choice, std::string& error) {
  const std::string_view name = Trim(text);
  // Resets to kAuto, which is why "auto" needs no branch of its own below: it merely has to escape
  // the unknown-name error.
  choice = {};
  if (SameName(name, kIgrfName)) {
    choice.kind = CatalogueChoice::Kind::kIgrf;
  } else if (const ShippedModel* shipped = FindShippedModel(name)) {
    choice.kind = CatalogueChoice::Kind::kShipped;
    choice.shipped = shipped;
  } else if (!SameName(name, "auto")) {
    error = "unknown model \"" + Echo(name) + "\"; choose auto or one of " + CatalogueModelNames();
    return false;
  }
  if (cofPath.empty()) return true;
  // A coefficient file is accepted only with auto, since a named model would contradict it. On
  // this refusal choice already holds the named model, so callers must go by the return value.
  if (choice.kind != CatalogueChoice::Kind::kAuto) {
    error = "--model " + std::string(name) + " and --cof " + cofPath +
            " exclude each other: --cof is one coefficient file for every date";
    return false;
  }
  choice.kind = CatalogueChoice::Kind::kFile;
  choice.path = cofPath;
  return true;
}

bool PickModel(const CatalogueChoice& choice, double decimalYear, CataloguePick& pick,
               std::string& error) {
  using Kind = CatalogueChoice::Kind;
  // Runs ahead of every kind of choice, so a named model or a file is also refused for a date
  // outside the accepted range. It also leaves error empty when the date passes.
  if (error = DecimalYearRangeError(decimalYear); !error.empty()) return false;
  if (choice.kind == Kind::kFile) {
    // The path doubles as the name, so messages and the cache of loaded models identify the file
    // by it.
    pick = {choice.path, choice.path};
    return true;
  }
  if (choice.kind == Kind::kShipped) {
    pick = {std::string(choice.shipped->name), std::string(choice.shipped->file)};
    return true;
  }
  // Only auto and IGRF14 get this far, the file and the named models having returned above.
  if (decimalYear < kIgrfFirstYear) {
    error = NoModelBefore1900(decimalYear);
    return false;
  }
  // Under auto, 2009.999 still takes IGRF14 while 2010.0 goes on to AutomaticModel; an explicit
  // IGRF14 stops here for any later date.
  if (choice.kind == Kind::kIgrf || decimalYear < kAutomaticWmmFrom) {
    pick = {std::string(kIgrfName), std::string(kIgrfFile)};
    return true;
  }
  const ShippedModel& shipped = AutomaticModel(decimalYear);
  pick = {std::string(shipped.name), std::string(shipped.file)};
  return true;
}

// ---- The error model ----

namespace {

constexpr std::string_view kErrorModelHeader[] = {
    "model", "X_nT", "Y_nT", "Z_nT", "H_nT", "F_nT", "I_deg", "D_deg_floor", "D_deg_nT", "source"};
constexpr std::size_t kErrorModelColumns = std::size(kErrorModelHeader);

// The cells of a data line as a row; the reason otherwise.
std::string ReadErrorRow(const std::vector<std::string>& cells, ErrorModel& row) {
  if (cells.size() != kErrorModelColumns)
    return std::to_string(cells.size()) + " cells, not " + std::to_string(kErrorModelColumns);
  row.model = cells[0];
  // In the order of header columns 1 to 8, hence the i + 1 below: cell 0 is the model's name. The
  // last column, source, is required but not stored.
  double* const values[] = {&row.x,
                            &row.y,
                            &row.z,
                            &row.h,
                            &row.f,
                            &row.inclination,
                            &row.declination_floor,
                            &row.declination_nt};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const NumberResult number = ParseNumber(cells[i + 1], kErrorModelHeader[i + 1]);
    if (!number.ok()) return number.error;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(number.value >= 0)) return std::string(kErrorModelHeader[i + 1]) + " is negative";
    *values[i] = number.value;
  }
  return {};
}

}  // namespace

bool ReadErrorModels(const std::string& path, std::vector<ErrorModel>& table, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the error model " + path;
    return false;
  }
  LineReader reader(in, 4096);
  std::string line, problem;
  std::vector<std::string> cells;
  // Rows are added as they are read, so after a failure the table may hold part of the file and
  // must not be used.
  table.clear();
  for (LineReader::Status status; (status = reader.Next(line)) != LineReader::Status::kEnd;) {
    if (status == LineReader::Status::kTooLong) {
      problem = "the line is longer than 4096 bytes";
    } else if (!SplitCsvLine(CsvLineText(line, reader.Number()), cells, problem)) {
    } else if (reader.Number() == 1) {
      // The header must match name for name and in order, because the rows are read by position; a
      // reordered file would otherwise give wrong uncertainties unnoticed.
      bool same = cells.size() == kErrorModelColumns;
      for (std::size_t i = 0; same && i < cells.size(); ++i)
        same = cells[i] == kErrorModelHeader[i];
      if (!same)
        problem =
            "the header is not model,X_nT,Y_nT,Z_nT,H_nT,F_nT,I_deg,D_deg_floor,"
            "D_deg_nT,source";
    } else if (!cells.empty() && !(cells.size() == 1 && cells[0].empty())) {
      // Blank lines never get here. The row joins the table before it is parsed, which does no
      // harm because a problem ends the whole read.
      problem = ReadErrorRow(cells, table.emplace_back());
    }
    // Collects the outcome of every branch above, including a line that could not be split, and
    // stops at the first bad one.
    if (!problem.empty()) {
      error = path + " line " + std::to_string(reader.Number()) + ": " + problem;
      return false;
    }
  }
  // The loop ends alike at the end of the file and on a read error, so the stream is asked which
  // it was. A file without a single line is refused, but one with only its header gives an empty
  // table.
  if (in.bad() || reader.Number() == 0) {
    error = "cannot read the error model " + path;
    return false;
  }
  return true;
}

std::optional<FieldUncertainty> Uncertainty(std::span<const ErrorModel> table,
                                            std::string_view model,
                                            const fieldmodel::FieldValues& field) {
  // The first row of that name wins, should the table list a model twice.
  for (const ErrorModel& row : table) {
    if (!SameName(row.model, model)) continue;
    FieldUncertainty u;
    // The constant floor and the part that grows as the horizontal field weakens combine as a root
    // of squares: a floor of 0.3 and 8000 over an H of 20000 nT, which is 0.4, give 0.5 degrees.
    u.declination = std::hypot(row.declination_floor, row.declination_nt / field.h);
    u.inclination = row.inclination;
    u.x = row.x;
    u.y = row.y;
    u.z = row.z;
    u.h = row.h;
    u.f = row.f;
    return u;
  }
  return std::nullopt;
}

// ---- ModelCatalogue ----

struct ModelCatalogue::Loaded {
  explicit Loaded(fieldmodel::Model m) : model(std::move(m)), evaluator(model) {}
  // Must stay declared before evaluator: members are built in this order, and the evaluator is
  // constructed from this member, not from the moved-from parameter.
  fieldmodel::Model model;
  fieldmodel::Evaluator evaluator;
};

ModelCatalogue::ModelCatalogue(std::string dataDir, CatalogueChoice choice)
    : m_dataDir(std::move(dataDir)), m_choice(std::move(choice)) {
  if (m_dataDir.empty()) m_dataDir = GetModuleDirectory();
  // The slash lets file names be appended directly. A directory that is still empty stays so,
  // leaving the paths relative to the working directory.
  if (!m_dataDir.empty() && m_dataDir.back() != '/') m_dataDir += '/';
}

// Defined here because destroying the map needs the complete Loaded type, which the header only
// declares.
ModelCatalogue::~ModelCatalogue() = default;

bool ModelCatalogue::Select(double decimalYear, Selection& selection, std::string& error) {
  CataloguePick pick;
  if (!PickModel(m_choice, decimalYear, pick, error)) return false;
  auto found = m_loaded.find(pick.name);
  if (found == m_loaded.end()) {
    const bool isFile = m_choice.kind == CatalogueChoice::Kind::kFile;
    // Only a --cof path is used as given; the others are relative to the data directory. A failed
    // read stores nothing, so the next call for that model tries again.
    fieldmodel::ReadResult read =
        fieldmodel::ReadModelFile(isFile ? pick.file : m_dataDir + pick.file);
    if (!read) {
      error = "cannot load model " + pick.name + ": " + read.error.Message();
      return false;
    }
    found = m_loaded.emplace(pick.name, std::make_unique<Loaded>(std::move(*read.model))).first;
  }
  Loaded& loaded = *found->second;
  // The evaluator is shared by every Selection of this model, so a later Select for another date
  // moves it under an earlier one. Finish evaluating one date before selecting the next.
  loaded.evaluator.SetDate(decimalYear);
  selection.name = pick.name;
  // Both pointers belong to the catalogue. Entries are never removed and each sits in its own
  // allocation, so they stay valid as long as the catalogue lives.
  selection.model = &loaded.model;
  selection.evaluator = &loaded.evaluator;
  const fieldmodel::Model& model = loaded.model;
  // IGRF holds 2030.0 itself; a WMM is valid up to, not including, five years after its epoch.
  const bool igrf = pick.name == kIgrfName;
  selection.warning =
      igrf && model.Covers(decimalYear)
          ? std::string()
          : ValidityWarning(decimalYear, {pick.name, model.ValidFrom(), model.ValidTo()});
  return true;
}

bool ModelCatalogue::UncertaintyOf(const std::string& model, const fieldmodel::FieldValues& field,
                                   std::optional<FieldUncertainty>& result, std::string& error) {
  if (!m_errorModels) {
    // Read into a local table first, so that a failure leaves m_errorModels unset and the next
    // call reads the file again instead of using a partial one.
    std::vector<ErrorModel> table;
    if (!ReadErrorModels(m_dataDir + "models/uncertainty.csv", table, error)) return false;
    m_errorModels = std::move(table);
  }
  result = Uncertainty(*m_errorModels, model, field);
  return true;
}

}  // namespace kelvor::cli
