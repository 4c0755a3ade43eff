// The models kelvor-cli evaluates through the field-model library: IGRF-14 for 1900.0 to 2030.0
// and the shipped World Magnetic Models, chosen by date, and the published error model of the
// WMMs that have one.
//
// Choice by date: --model auto takes IGRF14 before 2010.0 and the automatic WMM of the date from
// 2010.0 on (see AutomaticModel); --model IGRF14 takes it for every date; a named WMM or a --cof
// file is taken for every date, with the validity warning outside its five years. Before 1900.0
// no model applies: auto and IGRF14 refuse such a date.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.h"
#include "field_model.h"

namespace kelvor::cli {

// IGRF-14: its name as --model takes it, its file (relative to the data directory) and its range.
inline constexpr std::string_view kIgrfName = "IGRF14";
inline constexpr std::string_view kIgrfFile = "models/IGRF14.shc";
inline constexpr double kIgrfFirstYear = 1900.0;
inline constexpr double kIgrfLastYear = 2030.0;
// From this date on, --model auto takes the WMM of the date.
inline constexpr double kAutomaticWmmFrom = 2010.0;

// What --model asked for: auto, IGRF14 or one shipped WMM; or the --cof file.
struct CatalogueChoice {
  enum class Kind { kAuto, kIgrf, kShipped, kFile } kind = Kind::kAuto;
  const ShippedModel* shipped = nullptr;  // kShipped
  std::string path;                       // kFile
};

// "IGRF14, WMM2010, ..., WMM2025".
std::string CatalogueModelNames();

// --model as typed ("auto", "IGRF14" or a shipped WMM's name, letters in any case) against
// --cof (cofPath, empty when not given): false with the message (a usage error) for an unknown
// name, or a named model together with --cof.
bool ParseCatalogueChoice(std::string_view text, const std::string& cofPath,
                          CatalogueChoice& choice, std::string& error);

// The model a choice takes for a date: its name (as --model takes it, or the --cof path) and its
// file relative to the data directory (the --cof path itself); or the refusal of a date before
// 1900.0 under auto or IGRF14, in error.
struct CataloguePick {
  std::string name;
  std::string file;
};
bool PickModel(const CatalogueChoice& choice, double decimalYear, CataloguePick& pick,
               std::string& error);

// ---- The published error model ----

// One row of models/uncertainty.csv: one-sigma uncertainties of the elements (nT, degrees) and
// the two terms of the declination's, which depends on H.
struct ErrorModel {
  std::string model;
  double x = 0, y = 0, z = 0, h = 0, f = 0;
  double inclination = 0;        // degrees
  double declination_floor = 0;  // degrees
  double declination_nt = 0;     // degrees times nT
};

// The one-sigma uncertainty of a result.
struct FieldUncertainty {
  double declination = 0, inclination = 0;   // degrees
  double x = 0, y = 0, z = 0, h = 0, f = 0;  // nT
};

// Reads the table (header "model,X_nT,Y_nT,Z_nT,H_nT,F_nT,I_deg,D_deg_floor,D_deg_nT,source");
// false with one line naming the file (and the line) otherwise.
bool ReadErrorModels(const std::string& path, std::vector<ErrorModel>& table, std::string& error);

// The uncertainty of field computed with the model named model (as --model names it), or nullopt
// when the table has no row for it. The declination's is sqrt(floor^2 + (D_deg_nT / H)^2)
// degrees, also where H is small (it grows without bound as H goes to 0).
std::optional<FieldUncertainty> Uncertainty(std::span<const ErrorModel> table,
                                            std::string_view model,
                                            const fieldmodel::FieldValues& field);

// ---- The models of one thread ----

// The models a thread has read so far, each with its evaluator: a model is read the first time a
// date asks for it and kept. Not thread-safe: each thread keeps its own.
class ModelCatalogue {
 public:
  // dataDir: the directory of models/ (empty: the executable's directory).
  ModelCatalogue(std::string dataDir, CatalogueChoice choice);
  ~ModelCatalogue();
  ModelCatalogue(const ModelCatalogue&) = delete;
  ModelCatalogue& operator=(const ModelCatalogue&) = delete;

  // The model of a date, with its evaluator moved to the date.
  struct Selection {
    std::string name;  // as --model names it (the --cof path for a file)
    const fieldmodel::Model* model = nullptr;
    fieldmodel::Evaluator* evaluator = nullptr;
    std::string warning;  // the date outside the model's validity, or empty
  };

  // The model for decimalYear, read the first time; false with one line in error for a date
  // before 1900.0 under auto or IGRF14, a date outside [1, 10000), or a file that cannot be read.
  bool Select(double decimalYear, Selection& selection, std::string& error);

  // The uncertainty of a result of the model named model; the error model is read the first time
  // (false with the message when it cannot be). result is nullopt for a model without one.
  bool UncertaintyOf(const std::string& model, const fieldmodel::FieldValues& field,
                     std::optional<FieldUncertainty>& result, std::string& error);

  // The directory the files are read from, with its trailing '/' (or empty).
  const std::string& DataDirectory() const { return m_dataDir; }

 private:
  struct Loaded;
  std::string m_dataDir;
  CatalogueChoice m_choice;
  std::map<std::string, std::unique_ptr<Loaded>> m_loaded;
  std::optional<std::vector<ErrorModel>> m_errorModels;
};

}  // namespace kelvor::cli
