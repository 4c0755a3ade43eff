// Helpers for tests that compute the field as the commands do: a FieldSession for a --model choice
// and ComputePoint with the model it selects for a point's date.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/library.h"
#include "geomag/field_session.h"

namespace kelvor::cli::test {

// The choice --model (and --cof) give.
inline CatalogueChoice ChoiceOf(const std::string& model, const std::string& cof = "") {
  CatalogueChoice choice;
  std::string error;
  EXPECT_TRUE(ParseCatalogueChoice(model, cof, choice, error)) << error;
  return choice;
}

// The models of the commands, opened: the data directory of the executables unless dataDir.
inline std::unique_ptr<FieldSession> OpenModels(const std::string& model = "auto",
                                                const std::string& cof = "",
                                                const std::string& dataDir = "",
                                                bool needGeoid = true) {
  auto set = std::make_unique<FieldSession>(DataSource{dataDir, cof}, ChoiceOf(model, cof));
  std::string error;
  EXPECT_TRUE(set->Open(error, needGeoid)) << error;
  return set;
}

// The field at a point with the model of its date; a model that cannot be selected gives a
// failed result with its message.
inline PointResult ComputeWith(FieldSession& set, const PointInput& input) {
  std::string error;
  const auto* model = set.Select(input.decimal_year, error);
  if (model == nullptr) {
    PointResult failed;
    failed.error = error;
    return failed;
  }
  return set.Compute(*model, input);
}

}  // namespace kelvor::cli::test
