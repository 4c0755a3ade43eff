// The models kelvor-cli evaluates through the field-model library: IGRF-14 for 1900.0 to 2030.0
// and the shipped World Magnetic Models, chosen by date, each checked against its published test
// values and carrying the published error model of the WMMs that have one.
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

#include "field_model.h"
#include "geomag/models.h"
#include "geomag/point.h"
#include "geomag/uncertainty.h"

namespace kelvor::geomag {

// IGRF-14: its name as --model takes it and its range.
inline constexpr std::string_view kIgrfName = "IGRF14";
inline constexpr double kIgrfFirstYear = 1900.0;
inline constexpr double kIgrfLastYear = 2030.0;
// From this date on, --model auto takes the WMM of the date.
inline constexpr double kAutomaticWmmFrom = 2010.0;
// --model auto-hr takes the high-resolution WMM for the dates it is valid for, [epoch, epoch + 5),
// and --model auto's choice for every other date.
inline constexpr std::string_view kAutoHighResolutionName = "auto-hr";
inline constexpr std::string_view kHighResolutionName = "WMMHR2025";

// What --model asked for: auto, auto-hr, IGRF14 or one shipped WMM; or the --cof file.
struct CatalogueChoice {
  enum class Kind { kAuto, kAutoHighResolution, kIgrf, kShipped, kFile } kind = Kind::kAuto;
  const ShippedModel* shipped = nullptr;  // kIgrf, kShipped
  std::string path;                       // kFile
};

// --model as typed ("auto", "auto-hr", "IGRF14" or a shipped WMM's name, letters in any case)
// against
// --cof (cofPath, empty when not given): false with the message (a usage error) for an unknown
// name, or a named model together with --cof.
bool ParseCatalogueChoice(std::string_view text, const std::string& cofPath,
                          CatalogueChoice& choice, std::string& error);

// The model a choice takes for a date: the shipped model, or nullptr for the --cof file; or the
// refusal of a date before 1900.0 under auto or IGRF14, or of a date outside [1, 10000), in error.
bool PickModel(const CatalogueChoice& choice, double decimalYear, const ShippedModel*& pick,
               std::string& error);

// ---- The models of one thread ----

// The models a thread has read so far, each with its evaluator: a model is read, and checked
// against its published test values, the first time a date asks for it, and kept. Not
// thread-safe: each thread keeps its own.
class ModelCatalogue {
 public:
  // dataDir: the directory of models/ (empty: the executable's directory).
  ModelCatalogue(std::string dataDir, CatalogueChoice choice);
  ~ModelCatalogue();
  ModelCatalogue(const ModelCatalogue&) = delete;
  ModelCatalogue& operator=(const ModelCatalogue&) = delete;

  // The model of a date, with its evaluator moved to the date (see PointModel).
  struct Selection : PointModel {
    std::string name;  // as --model names it (the --cof path for a file)
    const fieldmodel::Model* model = nullptr;
    const ShippedModel* shipped = nullptr;  // nullptr for the --cof file
    SelfCheck check;                        // passed when loaded (0 points: no test values)
    double date = 0;                        // the decimal year it was selected for
  };

  // The model for decimalYear, read and checked the first time; nullptr with one line in error
  // for a date before 1900.0 under auto or IGRF14, a date outside [1, 10000), a file that cannot
  // be read ("cannot load model WMM2020: ..."), or a model that fails its self-check or whose
  // test values or error model cannot be read ("model WMM2020 is refused: ..."). The selection
  // stays valid, and its evaluator on that date, until the next Select.
  const Selection* Select(double decimalYear, std::string& error);

  // The directory the files are read from, with its trailing '/' (or empty).
  const std::string& DataDirectory() const { return m_dataDir; }

 private:
  struct Loaded;
  bool Load(const ShippedModel* shipped, std::unique_ptr<Loaded>& loaded, std::string& error);
  static void Describe(Loaded& loaded, const ShippedModel* shipped, const std::string& name);
  bool ErrorModelOf(const ShippedModel& shipped, const ErrorModel*& row, std::string& error);

  std::string m_dataDir;
  CatalogueChoice m_choice;
  std::map<std::string, std::unique_ptr<Loaded>, std::less<>> m_loaded;
  Loaded* m_last = nullptr;  // the model of the last selection
  std::optional<std::vector<ErrorModel>> m_errorModels;
};

}  // namespace kelvor::geomag
