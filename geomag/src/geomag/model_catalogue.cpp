#include "geomag/model_catalogue.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "geomag/coefficient_check.h"
#include "geomag/sha256.h"
#include "text/csv.h"
#include "text/parse.h"
#include "text/text.h"
#include "wmm_calculator.h"

namespace kelvor::geomag {

using namespace text;
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return AsciiLowercase(a) == AsciiLowercase(b);
}

std::string NoModelBefore1900(double decimalYear) {
  return "no model applies before 1900: decimal year " +
         FixedAgainst(decimalYear, kIgrfFirstYear, 3) +
         " is before IGRF14 (1900 to 2030), the earliest model";
}

}  // namespace

bool ParseCatalogueChoice(std::string_view text, const std::string& cofPath,
                          CatalogueChoice& choice, std::string& error) {
  const std::string_view name = Trim(text);
  choice = {};
  if (const ShippedModel* shipped = FindShippedModel(name)) {
    choice.kind =
        shipped->name == kIgrfName ? CatalogueChoice::Kind::kIgrf : CatalogueChoice::Kind::kShipped;
    choice.shipped = shipped;
  } else if (SameName(name, kAutoHighResolutionName)) {
    choice.kind = CatalogueChoice::Kind::kAutoHighResolution;
  } else if (!SameName(name, "auto")) {
    error = "unknown model \"" + Echo(name) + "\"; choose auto, auto-hr or one of " +
            ShippedModelNames();
    return false;
  }
  if (cofPath.empty()) return true;
  if (choice.kind != CatalogueChoice::Kind::kAuto) {
    error = "--model " + std::string(name) + " and --cof " + cofPath +
            " exclude each other: --cof is one coefficient file for every date";
    return false;
  }
  choice.kind = CatalogueChoice::Kind::kFile;
  choice.path = cofPath;
  return true;
}

bool PickModel(const CatalogueChoice& choice, double decimalYear, const ShippedModel*& pick,
               std::string& error) {
  using Kind = CatalogueChoice::Kind;
  pick = nullptr;
  if (error = DecimalYearRangeError(decimalYear); !error.empty()) return false;
  if (choice.kind == Kind::kFile) return true;
  if (choice.kind == Kind::kShipped) {
    pick = choice.shipped;
    return true;
  }
  if (decimalYear < kIgrfFirstYear) {
    error = NoModelBefore1900(decimalYear);
    return false;
  }
  if (choice.kind == Kind::kAutoHighResolution) {
    const ShippedModel* high = FindShippedModel(kHighResolutionName);
    if (decimalYear >= high->epoch && decimalYear < high->epoch + kModelValidityYears) {
      pick = high;
      return true;
    }
  }
  pick = choice.kind == Kind::kIgrf || decimalYear < kAutomaticWmmFrom
             ? FindShippedModel(kIgrfName)
             : &AutomaticModel(decimalYear);
  return true;
}

// ---- ModelStore ----

ModelStore::ModelStore(std::string dataDir) : m_dataDir(std::move(dataDir)) {
  if (m_dataDir.empty()) m_dataDir = GetModuleDirectory();
  if (!m_dataDir.empty() && m_dataDir.back() != '/') m_dataDir += '/';
}

ModelStore::~ModelStore() = default;

// ---- ModelCatalogue ----

struct ModelCatalogue::Loaded {
  explicit Loaded(std::shared_ptr<const CheckedModel> m)
      : checked(std::move(m)), evaluator(checked->model) {}
  std::shared_ptr<const CheckedModel> checked;
  fieldmodel::Evaluator evaluator;
  Selection selection;
  bool dated = false;  // selection describes selection.date
};

ModelCatalogue::ModelCatalogue(std::string dataDir, CatalogueChoice choice)
    : ModelCatalogue(std::make_shared<ModelStore>(std::move(dataDir)), std::move(choice)) {}

ModelCatalogue::ModelCatalogue(std::shared_ptr<ModelStore> store, CatalogueChoice choice)
    : m_store(std::move(store)), m_choice(std::move(choice)) {}

ModelCatalogue::~ModelCatalogue() = default;

namespace {

// Why the file at path cannot be opened into in ("cannot open the coefficient file PATH: ..."),
// or empty.
std::string OpenModelFile(const std::string& path, std::ifstream& in) {
  std::error_code ec;
  in.open(path, std::ios::binary);
  if (std::filesystem::is_directory(path, ec) || !in) {
    const char* reason =
        std::filesystem::is_directory(path, ec) ? "it is a directory" : std::strerror(errno);
    return "cannot open the coefficient file " + path + ": " + reason;
  }
  return {};
}

// A model file read from in: a COF is checked line by line, as the dialog's files are but within
// the library's limits, and read from the text that was checked (a pipe cannot be read twice); an
// SHC file (extension .shc) goes to the library's reader. The error names the file (path).
fieldmodel::ReadResult ReadModelFrom(std::istream& in, const std::string& path,
                                     std::string& error) {
  if (LowercaseExtension(path) == "shc") {
    fieldmodel::ReadResult read = fieldmodel::ReadShc(in, path);
    if (!read) error = "the model file " + read.error.Message();
    return read;
  }
  std::string text;
  error = CheckCoefficientLines(in, path, &text, kLibraryLimits);
  if (!error.empty()) return {};
  std::istringstream checked(text);
  fieldmodel::ReadResult read = fieldmodel::ReadCof(checked, path);
  if (!read) error = "the coefficient file " + read.error.Message();
  return read;
}

fieldmodel::ReadResult ReadModelAt(const std::string& path, std::string& error) {
  std::ifstream in;
  if (error = OpenModelFile(path, in); !error.empty()) return {};
  return ReadModelFrom(in, path, error);
}

// Bytes a shipped model file may have: the largest, IGRF14.shc, has 42,115. A longer file is
// not read to its end, since it cannot be the shipped one.
constexpr std::size_t kShippedModelBytes = 1 << 20;

// A shipped model: the whole file is read as a model and compared with the shipped file's digest;
// digestProblem receives the difference (see ShippedFileProblem), so that a file the reader or
// the self-check refuses is refused with their more telling reason first.
fieldmodel::ReadResult ReadShippedModel(const ShippedModel& shipped, const std::string& path,
                                        std::string& digestProblem, std::string& error) {
  std::ifstream in;
  if (error = OpenModelFile(path, in); !error.empty()) return {};
  std::string bytes;
  char buffer[1 << 16];
  while (bytes.size() <= kShippedModelBytes && in.read(buffer, sizeof buffer).gcount() > 0)
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    error = "cannot read the coefficient file " + path + ": " + std::strerror(errno);
    return {};
  }
  if (bytes.size() > kShippedModelBytes) {
    error = "the model file " + path + " has more than " + std::to_string(kShippedModelBytes) +
            " bytes: it is not the one shipped with Kelvor";
    return {};
  }
  digestProblem = ShippedFileProblem(std::as_bytes(std::span(bytes.data(), bytes.size())),
                                     shipped.sha256, path, "model file");
  std::istringstream text(std::move(bytes));
  // The shipped bytes themselves pass the line check (tests/cli/core/model_catalogue_test.cpp),
  // which costs more than their reading: it is left to files that differ from them.
  if (digestProblem.empty() && LowercaseExtension(path) != "shc") {
    fieldmodel::ReadResult read = fieldmodel::ReadCof(text, path);
    if (!read) error = "the coefficient file " + read.error.Message();
    return read;
  }
  return ReadModelFrom(text, path, error);
}

// How outputs name a model: a WMM by its file's header ("WMM-2025"), shown escaped like any text
// a file supplied; IGRF-14 by its name.
std::string OutputName(const fieldmodel::Model& model) {
  std::string name = EscapeText(model.Name());
  return name.empty() ? "unnamed model" : name;
}

// The date outside the model's validity, or empty. IGRF holds 2030.0 itself; a WMM is valid up
// to, not including, five years after its epoch.
std::string DateWarning(const ModelCatalogue::Selection& s, double decimalYear) {
  if (s.shipped != nullptr && s.shipped->name == kIgrfName && s.model->Covers(decimalYear))
    return {};
  return ValidityWarning(
      decimalYear, {s.info.name, s.model->ValidFrom(), s.model->ValidFrom(), s.model->ValidTo()});
}

}  // namespace

const ModelCatalogue::Selection* ModelCatalogue::Select(double decimalYear, std::string& error) {
  // The date of the last selection again (a batch at one date): the same model on the same date.
  if (m_last != nullptr && m_last->dated && m_last->selection.date == decimalYear)
    return &m_last->selection;
  const ShippedModel* shipped = nullptr;
  if (!PickModel(m_choice, decimalYear, shipped, error)) return nullptr;
  const std::string_view key = shipped ? shipped->name : std::string_view(m_choice.path);
  auto found = m_loaded.find(key);
  if (found == m_loaded.end()) {
    std::shared_ptr<const CheckedModel> checked = m_store->Get(shipped, m_choice.path, error);
    if (!checked) return nullptr;
    auto loaded = std::make_unique<Loaded>(std::move(checked));
    const CheckedModel& c = *loaded->checked;
    Selection& s = loaded->selection;
    s.evaluator = &loaded->evaluator;
    s.model = &c.model;
    s.shipped = c.shipped;
    s.name = c.name;
    s.info = c.info;
    s.check = c.check;
    s.error_model = c.error_model ? &*c.error_model : nullptr;
    found = m_loaded.emplace(std::string(key), std::move(loaded)).first;
  }
  Loaded& loaded = *found->second;
  m_last = &loaded;
  Selection& s = loaded.selection;
  if (loaded.dated && s.date == decimalYear) return &s;
  loaded.evaluator.SetDate(decimalYear);
  s.date = decimalYear;
  s.info.epoch = s.model->SegmentAt(decimalYear).start;
  s.warning = DateWarning(s, decimalYear);
  s.dipole = DipoleAxisOf(GeomagneticPolesOf(loaded.evaluator).north);
  loaded.dated = true;
  return &s;
}

std::shared_ptr<const CheckedModel> ModelStore::Get(const ShippedModel* shipped,
                                                    const std::string& path, std::string& error) {
  const std::string_view key = shipped ? shipped->name : std::string_view(path);
  std::lock_guard lock(m_mutex);
  if (auto found = m_models.find(key); found != m_models.end()) return found->second;
  std::shared_ptr<CheckedModel> loaded = Load(shipped, path, error);
  if (loaded) m_models.emplace(std::string(key), loaded);
  return loaded;
}

namespace {

void Describe(CheckedModel& loaded, const ShippedModel* shipped, const std::string& name) {
  loaded.shipped = shipped;
  loaded.name = name;
  loaded.info = {OutputName(loaded.model), loaded.model.ValidFrom(), loaded.model.ValidFrom(),
                 loaded.model.ValidTo(), shipped ? std::string(shipped->name) : std::string()};
}

}  // namespace

std::shared_ptr<CheckedModel> ModelStore::Load(const ShippedModel* shipped,
                                               const std::string& filePath, std::string& error) {
  const std::string name = shipped ? std::string(shipped->name) : filePath;
  const std::string path = shipped ? m_dataDir + std::string(shipped->file) : filePath;
  std::string digestProblem;
  fieldmodel::ReadResult read =
      shipped ? ReadShippedModel(*shipped, path, digestProblem, error) : ReadModelAt(path, error);
  if (read && shipped == nullptr) {
    auto loaded = std::make_shared<CheckedModel>(std::move(*read.model));
    Describe(*loaded, nullptr, name);
    return loaded;
  }
  if (read && read.model->Segments().front().start != shipped->epoch)
    error = "the file " + path + " has epoch " + Shortest(read.model->Segments().front().start) +
            ", not " + Shortest(shipped->epoch);
  if (!error.empty()) {
    if (shipped != nullptr) error = "cannot load model " + name + ": " + error;
    return nullptr;
  }
  auto loaded = std::make_shared<CheckedModel>(std::move(*read.model));
  Describe(*loaded, shipped, name);
  if (!shipped->test_values.empty()) {
    TestValues table;
    if (ReadTestValues(m_dataDir + std::string(shipped->test_values), table, error)) {
      fieldmodel::Evaluator evaluator(loaded->model);
      loaded->check = CheckModel(evaluator, table, path);
      error = loaded->check.error;
    }
  }
  if (error.empty()) ErrorModelOf(*shipped, loaded->error_model, error);
  if (error.empty()) error = digestProblem;
  if (error.empty()) return loaded;
  error = "model " + name + " is refused: " + error;
  return nullptr;
}

bool ModelStore::ErrorModelOf(const ShippedModel& shipped, std::optional<ErrorModel>& row,
                              std::string& error) {
  if (!m_errorModels) {
    std::vector<ErrorModel> table;
    if (!ReadErrorModels(m_dataDir + "models/uncertainty.csv", table, error)) return false;
    m_errorModels = std::move(table);
  }
  if (const ErrorModel* found = FindErrorModel(*m_errorModels, shipped.name)) row = *found;
  return true;
}

}  // namespace kelvor::geomag
