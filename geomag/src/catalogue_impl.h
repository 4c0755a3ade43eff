// What the public catalogue, calculator and columns share inside the library.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geomag/model_catalogue.h"
#include "geomag/point.h"
#include "kelvor/catalogue.h"
#include "kelvor/field.h"
#include "text/parse.h"
#include "text/text.h"
#include "wmm_calculator.h"

namespace kelvor::geomag {

using namespace text;

struct Catalogue::Impl {
  std::string directory;  // with its trailing '/'
  std::shared_ptr<ModelStore> store;

  // The EGM96 grid, read and checked the first time a height above mean sea level needs it.
  // Throws kDataFile when it cannot be used.
  const GeoidGrid& Geoid() const;

  mutable std::once_flag geoid_once;
  mutable std::unique_ptr<CWMMCalculator> geoid_holder;  // its m_geoid is the grid
  mutable std::string geoid_error;
};

// The internal choice of a public one; kInvalidArgument for an unknown name or no path.
CatalogueChoice ToCatalogueChoice(const ModelChoice& choice);

// The model of a date: kOutOfRange for a date the choice has no model for, kDataFile for a model
// that cannot be read or is refused.
const ModelCatalogue::Selection& SelectOrThrow(ModelCatalogue& models, double decimalYear);

ModelSummary Summarize(const ModelCatalogue::Selection& selection);

inline HeightRef ToHeightRef(HeightReference reference) {
  return reference == HeightReference::kEllipsoid ? HeightRef::kEllipsoid
                                                  : HeightRef::kMeanSeaLevel;
}

// The warnings of a point with their codes (outsideValidity: the model's validity warning is the
// first of them, as the point computation adds it).
std::vector<Warning> CodedWarnings(const PointResult& result, bool outsideValidity);

// A point's result as the public API gives it.
FieldResult ToFieldResult(const PointResult& result, const ModelSummary& model,
                          bool outsideValidity, const Place& place, double decimalYear);

}  // namespace kelvor::geomag
