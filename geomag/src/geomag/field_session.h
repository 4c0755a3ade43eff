// What a command that computes the field works with: the engine for the EGM96 geoid height, the
// UTM grid and calendar dates, and the models of the field-model library chosen by date.
//
// Every command that computes a field (except the dialog's declination request) takes --model and
// computes through a FieldSession: the set chooses the model for each point's decimal year, loads
// and checks it the first time it is needed and keeps it for the next point.
#pragma once

#include <memory>
#include <string>

#include "geomag/field_defaults.h"
#include "geomag/model_catalogue.h"
#include "geomag/point.h"
#include "wmm_calculator.h"

namespace kelvor::geomag {

// One thread's set; not thread-safe: each thread keeps its own.
class FieldSession {
 public:
  // source.data_dir holds the geoid grid and models/; source.cof_path, when given, is the model
  // for every date (choice must then be kFile, see ParseCatalogueChoice).
  FieldSession(DataSource source, CatalogueChoice choice);
  ~FieldSession();
  FieldSession(const FieldSession&) = delete;
  FieldSession& operator=(const FieldSession&) = delete;

  // Builds the engine's calculator, with the geoid grid read when needGeoid (without it, for a
  // thread that computes with a grid another set has read: see Compute); a model chosen for every
  // date (a name or --cof) is loaded and checked here too, so that a refused model stops a
  // command before any input. False with one line in error.
  bool Open(std::string& error, bool needGeoid = true);

  // The model for decimalYear, with its evaluator on that date (see ModelCatalogue::Select).
  const ModelCatalogue::Selection* Select(double decimalYear, std::string& error);

  // Open, then the decimal year of defaults (a calendar date converted as the engine converts
  // it) in decimalYear; false with one line in error.
  bool OpenAt(const FieldDefaults& defaults, double& decimalYear, std::string& error,
              bool needGeoid = true);
  // OpenAt, then the model of that year: what a computation at one date starts with. nullptr
  // with one line in error.
  const ModelCatalogue::Selection* OpenAndSelect(const FieldDefaults& defaults, double& decimalYear,
                                                 std::string& error, bool needGeoid = true);

  // The field at a point with the model selected for its date (see ComputePoint), with the geoid
  // grid this set read.
  PointResult Compute(const ModelCatalogue::Selection& model, const PointInput& input) {
    return ComputePoint(*m_calculator, model, input);
  }
  // The same with a geoid grid read elsewhere (shared between threads, only ever read).
  PointResult Compute(const ModelCatalogue::Selection& model, const PointInput& input,
                      const GeoidGrid& geoid) {
    return ComputePoint(*m_calculator, geoid, model, input);
  }

  const CatalogueChoice& Choice() const { return m_catalogue.Choice(); }

  // The engine's calculator, for what does not depend on the model; Open must have succeeded.
  CWMMCalculator& Calculator() { return *m_calculator; }

 private:
  DataSource m_source;
  ModelCatalogue m_catalogue;
  bool m_fixed;  // one model for every date
  std::unique_ptr<CWMMCalculator> m_calculator;
};

}  // namespace kelvor::geomag
