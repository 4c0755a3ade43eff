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
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "field_model.h"
#include "geomag/point.h"
#include "geomag/shipped_models.h"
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

// ---- The models of a data directory, shared ----

// A model read, checked against its published test values and given its error model: immutable
// from then on, and shared by every thread that computes with it.
struct CheckedModel {
  explicit CheckedModel(fieldmodel::Model m) : model(std::move(m)) {}
  fieldmodel::Model model;
  const ShippedModel* shipped = nullptr;  // nullptr for a user's file
  std::string name;                       // as --model names it (the path for a file)
  ModelInfo info;                         // its epoch: the first snapshot's
  SelfCheck check;                        // passed (0 points: no test values)
  std::optional<ErrorModel> error_model;  // its published error model, if any
};

// The models of one data directory: each is read and checked the first time any thread asks for
// it, once, and kept. Safe to share between threads.
class ModelStore {
 public:
  // dataDir: the directory of models/ (empty: the executable's directory).
  explicit ModelStore(std::string dataDir);
  ~ModelStore();
  ModelStore(const ModelStore&) = delete;
  ModelStore& operator=(const ModelStore&) = delete;

  // The shipped model, or the file at path when shipped is nullptr; nullptr with one line in
  // error for a file that cannot be read ("cannot load model WMM2020: ...") or a model that fails
  // its self-check or whose test values or error model cannot be read ("model WMM2020 is
  // refused: ..."). A refusal is not kept: the next call reads the file again.
  std::shared_ptr<const CheckedModel> Get(const ShippedModel* shipped, const std::string& path,
                                          std::string& error);

  // The directory the files are read from, with its trailing '/' (or empty).
  const std::string& DataDirectory() const { return m_dataDir; }

 private:
  std::shared_ptr<CheckedModel> Load(const ShippedModel* shipped, const std::string& path,
                                     std::string& error);
  bool ErrorModelOf(const ShippedModel& shipped, std::optional<ErrorModel>& row,
                    std::string& error);

  std::string m_dataDir;
  std::mutex m_mutex;  // guards what follows
  std::map<std::string, std::shared_ptr<const CheckedModel>, std::less<>> m_models;
  std::optional<std::vector<ErrorModel>> m_errorModels;
};

// ---- The models of one thread ----

// One thread's view of a store: the model of each date a thread asks for, with an evaluator of
// its own moved to that date. Not thread-safe: each thread keeps its own.
class ModelCatalogue {
 public:
  // dataDir: the directory of models/ (empty: the executable's directory), read through a store
  // of this catalogue's own.
  ModelCatalogue(std::string dataDir, CatalogueChoice choice);
  // The models of a store other catalogues share.
  ModelCatalogue(std::shared_ptr<ModelStore> store, CatalogueChoice choice);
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
  // for a date before 1900.0 under auto or IGRF14, a date outside [1, 10000), or a model the
  // store refuses (see ModelStore::Get). The selection stays valid, and its evaluator on that
  // date, until the next Select.
  const Selection* Select(double decimalYear, std::string& error);

  // The directory the files are read from, with its trailing '/' (or empty).
  const std::string& DataDirectory() const { return m_store->DataDirectory(); }
  const CatalogueChoice& Choice() const { return m_choice; }

 private:
  struct Loaded;

  std::shared_ptr<ModelStore> m_store;
  CatalogueChoice m_choice;
  std::map<std::string, std::unique_ptr<Loaded>, std::less<>> m_loaded;
  Loaded* m_last = nullptr;  // the model of the last selection
};

}  // namespace kelvor::geomag
