/*
 * Opens the engine's calculator and selects the field model for a decimal year. Open comes first,
 * and Select answers with an error until it has succeeded; OpenAt adds the decimal year and
 * OpenAndSelect the model for it.
 */
#include "geomag/field_session.h"

#include <utility>

namespace kelvor::geomag {

// The catalogue reads m_source, not the moved-from source, so m_source must stay declared before
// m_catalogue.
FieldSession::FieldSession(DataSource source, CatalogueChoice choice)
    : m_source(std::move(source)),
      m_catalogue(m_source.data_dir, choice),
      m_fixed(choice.kind != CatalogueChoice::Kind::kAuto &&
              choice.kind != CatalogueChoice::Kind::kAutoHighResolution) {}

FieldSession::~FieldSession() = default;

bool FieldSession::Open(std::string& error, bool needGeoid) {
  m_calculator =
      OpenCalculator({m_source.data_dir, ""}, needGeoid ? Needs::kGeoid : Needs::kNothing, error);
  if (!m_calculator) return false;
  // A fixed model has the same file for every date: any date in range loads it.
  if (m_fixed && !Select(kAutomaticWmmFrom, error)) {
    // Puts the session back to not open, so that a later Select is refused too.
    m_calculator.reset();
    return false;
  }
  return true;
}

const ModelCatalogue::Selection* FieldSession::Select(double decimalYear, std::string& error) {
  if (!m_calculator) {
    error = "the models are not open";
    return nullptr;
  }
  return m_catalogue.Select(decimalYear, error);
}

bool FieldSession::OpenAt(const FieldDefaults& defaults, double& decimalYear, std::string& error,
                          bool needGeoid) {
  if (!Open(error, needGeoid)) return false;
  // A calendar date takes precedence; decimal_year counts only without one.
  decimalYear =
      defaults.date ? DecimalYearOf(*m_calculator, *defaults.date) : defaults.decimal_year;
  return true;
}

const ModelCatalogue::Selection* FieldSession::OpenAndSelect(const FieldDefaults& defaults,
                                                             double& decimalYear,
                                                             std::string& error, bool needGeoid) {
  if (!OpenAt(defaults, decimalYear, error, needGeoid)) return nullptr;
  return Select(decimalYear, error);
}

}  // namespace kelvor::geomag
